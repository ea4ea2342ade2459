// An import killed at any moment leaves the folder, once it is opened again,
// wholly as it was before or wholly as the import leaves it (never some files
// switched and others not), and the copies it left behind are cleared.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace hinv::testing {
namespace {

namespace fs = std::filesystem;

TEST(ImportKill, EachFileIsAsBeforeOrAsAfterAndTheCopiesGoNextTime) {
  TempDir dir;
  const std::string source = dir.File("source"), target = dir.File("target");
  ASSERT_EQ(RunHinv({"demo", "40000", source}).status, 0);
  ASSERT_EQ(RunHinv({"export", dir.File("x.json"), source}).status, 0);
  ASSERT_EQ(RunHinv({"demo", "100", target}).status, 0);
  const auto before = Dumps(target);
  fs::copy(target, dir.File("whole"));
  // The demo's policies differ from the folder's for the same cover types
  // and are refused; the items and the rest go in.
  ToolRun r =
      RunHinv({"import", "--skip-bad", dir.File("x.json"), dir.File("whole")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto after = Dumps(dir.File("whole"));
  ASSERT_NE(before.at("ITEM"), after.at("ITEM"));

  std::mt19937 rng(5);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(target);
    ASSERT_EQ(RunHinv({"demo", "100", target}).status, 0);
    pid_t pid = StartHinv({"import", "--skip-bad", dir.File("x.json"), target});
    usleep(useconds_t(rng() % 1500000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The next open completes a switch cut short or discards the copies.
    const auto seen = Dumps(target);
    EXPECT_TRUE(seen == before || seen == after);
    // The import again, whole: as the first whole one, no copies left.
    r = RunHinv({"import", "--skip-bad", dir.File("x.json"), target});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Dumps(target), after);
    for (const auto& e : fs::directory_iterator(target))
      EXPECT_EQ(e.path().filename().string().find(".hinv-import"),
                std::string::npos);
  }
}

// The states a kill between two renames leaves, made by hand: the intent
// record written, some files already switched, the rest still copies.
class HalfSwitched : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunHinv({"demo", "300", dir_.File("source")}).status, 0);
    ASSERT_EQ(
        RunHinv({"export", dir_.File("x.json"), dir_.File("source")}).status,
        0);
    ASSERT_EQ(RunHinv({"demo", "20", target()}).status, 0);
    before_ = Dumps(target());
    fs::copy(target(), dir_.File("whole"));
    ToolRun r = RunHinv(
        {"import", "--skip-bad", dir_.File("x.json"), dir_.File("whole")});
    ASSERT_EQ(r.status, 0) << r.err;
    after_ = Dumps(dir_.File("whole"));
    ASSERT_NE(before_, after_);
  }
  std::string target() { return dir_.File("target"); }
  std::string copies() { return target() + "/.hinv-import-kill01"; }

  // The import's copies of every file in the copies folder, the first
  // `switched` of them already renamed into the folder; with_intent writes
  // the record that commits them.
  void MakeState(size_t switched, bool with_intent) {
    fs::create_directory(copies());
    PutFile(copies() + "/.hinv-copies", "HINV COPIES 1\n");  // as made
    std::vector<std::string> names;
    for (const char* stem :
         {"INSURERS", "OWNERS", "LOCATION", "COVER", "POLICIES", "ITEM"})
      for (const char* ext : {".KEY", ".DAT"})
        names.push_back(std::string(stem) + ext);
    std::string intent = "HINV SWITCH 1\nCOPIES .hinv-import-kill01\n";
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string from = dir_.File("whole") + "/" + names[i];
      fs::copy_file(
          from,
          i < switched ? target() + "/" + names[i] : copies() + "/" + names[i],
          fs::copy_options::overwrite_existing);
      intent += names[i] + "\n";
    }
    if (with_intent) PutFile(target() + "/.hinv-switch", intent + "END\n");
  }

  TempDir dir_;
  std::map<std::string, std::string> before_, after_;
};

TEST_F(HalfSwitched, TheNextOpenCompletesACommittedSwitchAndSaysSoOnce) {
  for (size_t switched : {0, 1, 5, 11, 12}) {
    SCOPED_TRACE(switched);
    fs::remove_all(target());
    ASSERT_EQ(RunHinv({"demo", "20", target()}).status, 0);
    MakeState(switched, true);
    ToolRun r = RunHinv({"check", target()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("an import cut short was completed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Dumps(target()), after_);
    EXPECT_FALSE(fs::exists(target() + "/.hinv-switch"));
    EXPECT_FALSE(fs::exists(copies()));
    r = RunHinv({"check", target()});
    EXPECT_EQ(r.err.find("cut short"), std::string::npos) << r.err;
  }
}

TEST_F(HalfSwitched, CopiesWithoutTheRecordAreDiscardedAndThatIsSaid) {
  for (const char* command : {"check", "dump"}) {
    SCOPED_TRACE(command);
    fs::remove_all(copies());
    MakeState(0, false);
    const std::vector<std::string> args =
        std::string(command) == "check"
            ? std::vector<std::string>{"check", target()}
            : std::vector<std::string>{"dump", target() + "/ITEM.DAT"};
    ToolRun r = RunHinv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the copies of an import cut short before its "
                         "switch (.hinv-import-kill01) were removed"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(copies()));
    EXPECT_EQ(Dumps(target()), before_);
    r = RunHinv({"check", target()});
    EXPECT_EQ(r.err.find("cut short"), std::string::npos) << r.err;
  }
}

// Nothing but HINV's own folders of copies is taken for one: a folder of
// the user's by such a name, one whose mark is a link, and a link by such
// a name stay as they are through a check and an open; an empty one (as a
// kill right after making it leaves) goes.
TEST_F(HalfSwitched, NothingElseByTheNameOfCopiesIsRemoved) {
  const std::string own = target() + "/.hinv-import-mine";
  fs::create_directory(own);
  PutFile(own + "/ITEM.DAT", "the user's");
  const std::string linked_mark = target() + "/.hinv-import-marklink";
  fs::create_directory(linked_mark);
  PutFile(dir_.File("mark"), "HINV COPIES 1\n");
  fs::create_symlink(dir_.File("mark"), linked_mark + "/.hinv-copies");
  PutFile(linked_mark + "/notes", "kept");
  fs::create_directory(dir_.File("elsewhere"));
  PutFile(dir_.File("elsewhere/.hinv-copies"), "HINV COPIES 1\n");
  PutFile(dir_.File("elsewhere/ITEM.DAT"), "elsewhere");
  const std::string link = target() + "/.hinv-import-link";
  fs::create_directory_symlink(dir_.File("elsewhere"), link);
  const std::string empty = target() + "/.hinv-import-empty";
  fs::create_directory(empty);

  ToolRun r = RunHinv({"check", target()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(.hinv-import-empty) were removed"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("mine"), std::string::npos) << r.err;
  EXPECT_EQ(Dumps(target()), before_);
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_EQ(FileBytes(own + "/ITEM.DAT"), "the user's");
  EXPECT_EQ(FileBytes(linked_mark + "/notes"), "kept");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(FileBytes(dir_.File("elsewhere/ITEM.DAT")), "elsewhere");
}

TEST_F(HalfSwitched, ALinkInPlaceOfTheRecordOrACopyIsNotFollowed) {
  // A record planted as a link to one elsewhere: refused, nothing renamed.
  MakeState(0, true);
  fs::rename(target() + "/.hinv-switch", dir_.File("elsewhere"));
  fs::create_symlink(dir_.File("elsewhere"), target() + "/.hinv-switch");
  ToolRun r = RunHinv({"check", target()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("not followed"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(copies() + "/ITEM.DAT"));
  // A copy replaced by a link to another file: refused, the file untouched.
  fs::remove(target() + "/.hinv-switch");
  fs::rename(dir_.File("elsewhere"), target() + "/.hinv-switch");
  PutFile(dir_.File("secret"), "not HINV's");
  fs::remove(copies() + "/ITEM.DAT");
  fs::create_symlink(dir_.File("secret"), copies() + "/ITEM.DAT");
  r = RunHinv({"check", target()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("not followed"), std::string::npos) << r.out;
  EXPECT_EQ(FileBytes(dir_.File("secret")), "not HINV's");
  EXPECT_FALSE(fs::is_symlink(target() + "/ITEM.DAT"));
}

}  // namespace
}  // namespace hinv::testing
