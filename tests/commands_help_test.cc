// Every command that `hinv --help` lists explains itself with `--help`: the
// usage on standard output, nothing on standard error, exit status 0, and
// nothing done.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/support/tool_runner.h"

namespace hinv::testing {
namespace {

// The command words of the overview's "hinv WORD" lines.
std::set<std::string> ListedCommands(const std::string& overview) {
  std::set<std::string> commands;
  const std::regex line(R"((?:usage:|^)\s+hinv ([a-z]+)\b)",
                        std::regex::multiline);
  for (auto it = std::sregex_iterator(overview.begin(), overview.end(), line);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[1] != "CMD") commands.insert((*it)[1]);
  }
  return commands;
}

TEST(CommandsHelpTest, EveryListedCommandExplainsItself) {
  const ToolRun overview = RunHinv({"--help"});
  ASSERT_EQ(overview.status, 0);
  const std::set<std::string> commands = ListedCommands(overview.out);
  for (const char* expected :
       {"check", "dump", "demo", "report", "claim", "export", "import",
        "backup", "verify", "restore", "evidence"}) {
    EXPECT_TRUE(commands.count(expected)) << expected << " not listed";
  }
  for (const std::string& cmd : commands) {
    SCOPED_TRACE(cmd);
    const ToolRun r = RunHinv({cmd, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: hinv " + cmd, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace hinv::testing
