// Links, planted names and racing starts, tried from outside as an unlucky
// user or an attacker would, with the real hinv as separate processes: a
// key or temporary name that points at another file never gets that file
// written, a data name that is not a regular file is refused and left as it
// is, and two programs started together on one folder never share it. Each
// case ends with every record present, nothing outside the folder touched
// and no hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/integrity.h"
#include "tests/support/temp_dir.h"

namespace hinv::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMs = 60000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A demo household of 50 items in dir/d and a victim file beside the
// folder, outside it.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (HinvBinary().empty()) GTEST_SKIP() << "HINV_BINARY not set";
    fs::create_directory(dir());
    ChildResult r = RunChild({HinvBinary(), "demo", "50", dir()}, kDeadlineMs);
    ASSERT_TRUE(r.exited && r.status == 0) << r.err;
    WriteAll(victim(), "not HINV's\n");
  }
  std::string dir() const { return tmp_.File("d"); }
  std::string at(const std::string& name) const { return dir() + "/" + name; }
  std::string victim() const { return tmp_.File("victim"); }

  ChildResult Check() {
    return RunChild({HinvBinary(), "check", dir()}, kDeadlineMs);
  }
  // The line of `hinv check` output for a file.
  static std::string LineOf(const ChildResult& r, const std::string& file) {
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(file, 0) == 0) return line;
    return "";
  }
  size_t Items() {
    rt::DataFile::SetDirectory(dir());
    FileImage image;
    std::string problem = OpenAndCheck(data::ItemDef(), &image, false);
    rt::DataFile::SetDirectory(".");
    EXPECT_EQ(problem, "");
    return image.records.size();
  }

  TempDir tmp_;
};

// A key name that is a link or a second name of another file: the keys are
// rebuilt into a file of their own and the other file is never written.
TEST_F(LinkTest, KeyNameLinkedElsewhereIsReplacedNeverWritten) {
  struct Case {
    const char* what;
    bool hard;
    bool to_data;  // else to the victim outside the folder
  };
  const Case cases[] = {{"symbolic link to the data file", false, true},
                        {"hard link to the data file", true, true},
                        {"symbolic link outside the folder", false, false},
                        {"hard link outside the folder", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data_before = ReadAll(at("ITEM.DAT"));
    fs::remove(at("ITEM.KEY"));
    std::string target = c.to_data ? at("ITEM.DAT") : victim();
    if (c.hard)
      fs::create_hard_link(target, at("ITEM.KEY"));
    else
      fs::create_symlink(c.to_data ? "ITEM.DAT" : victim(), at("ITEM.KEY"));
    ChildResult r = Check();
    ASSERT_TRUE(r.exited) << "hung or crashed: " << r.err;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(LineOf(r, "ITEM.DAT").find("50 records"), std::string::npos)
        << r.out;
    EXPECT_EQ(ReadAll(at("ITEM.DAT")), data_before);
    EXPECT_EQ(ReadAll(victim()), "not HINV's\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("ITEM.KEY"))));
    EXPECT_EQ(fs::hard_link_count(at("ITEM.KEY")), 1u);
    EXPECT_EQ(Items(), 50u);
  }
}

// A data name that is not a regular file is refused with the reason, in
// `hinv check` too, and left exactly as it is; a dangling link is not taken
// for a missing file.
TEST_F(LinkTest, DataNameThatIsNotARegularFileIsRefusedAndLeftAlone) {
  struct Case {
    const char* file;
    const char* reason;
    void (*plant)(const std::string& at, const std::string& outside);
  };
  const Case cases[] = {
      {"OWNERS.DAT", "is a symbolic link",  // dangling: the stick is away
       [](const std::string& at, const std::string& outside) {
         fs::create_symlink(outside + ".gone/OWNERS.DAT", at);
       }},
      {"COVER.DAT", "is a symbolic link",  // a sound data file elsewhere
       [](const std::string& at, const std::string& outside) {
         fs::copy_file(at + ".moved", outside + ".cover");
         fs::create_symlink(outside + ".cover", at);
       }},
      {"LOCATION.DAT", "is a FIFO",
       [](const std::string& at, const std::string&) {
         ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
       }},
      {"POLICIES.DAT", "is a symbolic link",
       [](const std::string& at, const std::string&) {
         fs::create_symlink("/dev/zero", at);
       }},
      {"INSURERS.DAT", "is a folder",
       [](const std::string& at, const std::string&) {
         fs::create_directory(at);
       }},
  };
  for (const Case& c : cases) {
    fs::rename(at(c.file), at(c.file) + ".moved");
    c.plant(at(c.file), victim());
  }
  const std::string cover_outside = ReadAll(victim() + ".cover");
  ChildResult r = Check();
  ASSERT_TRUE(r.exited) << "hung or crashed: " << r.err;
  EXPECT_EQ(r.status, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_NE(LineOf(r, c.file).find(std::string("45 Invalid Data File: ") +
                                     c.reason),
              std::string::npos)
        << r.out;
  }
  EXPECT_TRUE(fs::is_symlink(at("OWNERS.DAT")));
  EXPECT_FALSE(fs::exists(at("OWNERS.DAT")));  // still dangling
  EXPECT_TRUE(fs::is_symlink(at("COVER.DAT")));
  EXPECT_TRUE(fs::is_fifo(at("LOCATION.DAT")));
  EXPECT_TRUE(fs::is_symlink(at("POLICIES.DAT")));
  EXPECT_TRUE(fs::is_directory(at("INSURERS.DAT")));
  EXPECT_TRUE(fs::is_empty(at("INSURERS.DAT")));
  EXPECT_EQ(ReadAll(victim() + ".cover"), cover_outside);
  EXPECT_FALSE(fs::exists(victim() + ".gone"));
  EXPECT_EQ(ReadAll(victim()), "not HINV's\n");
  // The items never were in question.
  EXPECT_NE(LineOf(r, "ITEM.DAT").find("50 records"), std::string::npos);
  // dump refuses the FIFO at once instead of waiting for a writer.
  ChildResult d =
      RunChild({HinvBinary(), "dump", at("LOCATION.DAT")}, kDeadlineMs);
  ASSERT_TRUE(d.exited);
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("is a FIFO"), std::string::npos) << d.err;
}

// Names the engine makes its new files under, planted beforehand as links
// to a file outside: the link is replaced, the outside file stays as it was.
TEST_F(LinkTest, PlantedTemporaryNamesNeverRedirectAWrite) {
  fs::create_symlink(victim(), at("ITEM.KNW"));  // the new key file's name
  fs::remove(at("ITEM.KEY"));
  ChildResult r = Check();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadAll(victim()), "not HINV's\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("ITEM.KNW"))));

  // A reorganise writes its compacted copy as ITEM.TMP.
  fs::create_symlink(victim(), at("ITEM.TMP"));
  rt::DataFile::SetDirectory(dir());
  {
    data::ItemRecord rec;
    rt::DataFile items(data::ItemDef(), &rec);
    ASSERT_TRUE(items.Reorganise().ok()) << rt::ErrorText();
  }
  rt::DataFile::SetDirectory(".");
  EXPECT_EQ(ReadAll(victim()), "not HINV's\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("ITEM.DAT"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("ITEM.TMP"))));
  EXPECT_EQ(Items(), 50u);
}

// A reorganise keeps the damaged slots it takes out in ITEM.BAD. A name
// ITEM.BAD that is a symbolic link is refused and the file left as it was;
// one that is a second name of a file outside, and a planted ITEM.BNW link,
// never get that file written: ITEM.BAD is made new with the old bytes
// first.
TEST_F(LinkTest, DamagedRecordsAreNeverKeptThroughALink) {
  const size_t slot = data::ItemDef().record_length + rt::kSlotOverhead;
  const size_t damaged_at = rt::kDataHeaderSize + 4 * slot + 20;
  std::string dat = ReadAll(at("ITEM.DAT"));
  dat[damaged_at] ^= 0x10;
  WriteAll(at("ITEM.DAT"), dat);
  auto reorganise = [&]() {
    rt::DataFile::SetDirectory(dir());
    data::ItemRecord rec;
    rt::DataFile items(data::ItemDef(), &rec);
    rt::Status s = items.Reorganise();
    uint32_t kept = items.KeptInBad();
    rt::DataFile::SetDirectory(".");
    return std::pair{s, kept};
  };

  fs::create_symlink(victim(), at("ITEM.BAD"));
  auto [refused, none] = reorganise();
  EXPECT_EQ(refused.code(), rt::kInvalidFile) << refused.text();
  EXPECT_EQ(ReadAll(victim()), "not HINV's\n");
  EXPECT_EQ(ReadAll(at("ITEM.DAT")), dat);

  fs::remove(at("ITEM.BAD"));
  fs::create_hard_link(victim(), at("ITEM.BAD"));
  fs::create_symlink(victim(), at("ITEM.BNW"));
  auto [s, kept] = reorganise();
  ASSERT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(kept, 1u);
  EXPECT_EQ(ReadAll(victim()), "not HINV's\n");
  EXPECT_EQ(ReadAll(at("ITEM.BAD")),
            "not HINV's\n" + dat.substr(damaged_at - 20, slot));
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("ITEM.BNW"))));
  EXPECT_EQ(Items(), 49u);
}

// Two programs started at once on a folder whose files are missing: one
// makes and opens every file, the other finds each in use; nobody dies of
// a signal, nobody reads a file the other replaced.
TEST(RaceTest, TwoChecksOnAnEmptyFolderNeverShareIt) {
  if (HinvBinary().empty()) GTEST_SKIP() << "HINV_BINARY not set";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempDir tmp;
    Child a({HinvBinary(), "check", tmp.path()});
    Child b({HinvBinary(), "check", tmp.path()});
    ChildResult ra = a.Wait(kDeadlineMs), rb = b.Wait(kDeadlineMs);
    ASSERT_TRUE(ra.exited && rb.exited)
        << "signal " << ra.signal << "/" << rb.signal;
    int created = 0;
    for (const ChildResult* r : {&ra, &rb}) {
      std::istringstream in(r->out);
      int lines = 0, mine = 0, other = 0;
      for (std::string line; std::getline(in, line); ++lines) {
        if (line.find("ok") != std::string::npos) ++mine;
        if (line.find("45 Invalid Data File: in use by another program") !=
            std::string::npos)
          ++other;
      }
      // A line per file; all or nothing: a program has the whole folder
      // or none of it.
      EXPECT_GE(lines, 6) << r->out << r->err;
      EXPECT_TRUE((mine == lines && other == 0) ||
                  (mine == 0 && other == lines))
          << r->out;
      EXPECT_EQ(r->status, mine == lines ? 0 : 1);
      if (r->out.find("(created)") != std::string::npos) ++created;
    }
    EXPECT_EQ(created, 1);
    ChildResult after =
        RunChild({HinvBinary(), "check", tmp.path()}, kDeadlineMs);
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(after.out.find("(created)"), std::string::npos) << after.out;
  }
}

// A folder taken by a program that is still running stays its own: the
// engine in this process finds every file in use and changes nothing.
TEST(RaceTest, FolderHeldByAnotherProgramIsInUseForEveryFile) {
  if (HinvBinary().empty()) GTEST_SKIP() << "HINV_BINARY not set";
  TempDir tmp;
  ASSERT_EQ(
      RunChild({HinvBinary(), "demo", "5", tmp.path()}, kDeadlineMs).status, 0);
  // flock(1) holds the folder's lock file as another program would.
  Child holder({"flock", tmp.File("HINV.LCK"), "sleep", "30"});
  for (int i = 0;
       i < 200 &&
       RunChild({"flock", "-n", tmp.File("HINV.LCK"), "true"}, kDeadlineMs)
               .status == 0;
       ++i)
    ::usleep(10000);
  ChildResult r = RunChild({HinvBinary(), "check", tmp.path()}, kDeadlineMs);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  std::istringstream in(r.out);
  int lines = 0, in_use = 0;
  for (std::string line; std::getline(in, line); ++lines)
    in_use += line.find("in use by another program") != std::string::npos;
  EXPECT_GE(lines, 6);
  EXPECT_EQ(in_use, lines) << r.out;
}

}  // namespace
}  // namespace hinv::testing
