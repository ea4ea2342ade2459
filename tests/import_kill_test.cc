// An import killed at any moment leaves each file of the folder as it was
// before or as the whole import leaves it, and the next import clears the
// copies it left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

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
    for (const auto& [file, dump] : Dumps(target))
      EXPECT_TRUE(dump == before.at(file) || dump == after.at(file)) << file;
    // The import again, whole: as the first whole one, no copies left.
    r = RunHinv({"import", "--skip-bad", dir.File("x.json"), target});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Dumps(target), after);
    for (const auto& e : fs::directory_iterator(target))
      EXPECT_EQ(e.path().filename().string().find(".hinv-import"),
                std::string::npos);
  }
}

}  // namespace
}  // namespace hinv::testing
