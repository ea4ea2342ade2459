/*
 * Checks section lookup and the help window against a small help file written afresh for each
 * test. Lookup tests call HelpText directly. Window tests queue keys and run ShowHelp; once the
 * keys run out, a callback copies the screen and pushes Esc, so the wait ends and the picture can
 * be searched.
 */
#include "runtime/screen/help.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "tests/support/screen_test_util.h"
#include "tests/support/temp_dir.h"

namespace hinv::rt {
namespace {

using hinv::testing::TextAt;

class HelpTest : public hinv::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    std::ofstream out(dir_.File("HINV_1.HLP"));
    // The pound sign is UTF-8 here but the single byte 0x9c in what HelpText returns, and the
    // blank line before [Long] must not count as a line of [main].
    out << "[main]\nThe main menu.\nEnter runs the item £.\n\n"
        << "[Long]\n";
    for (int i = 1; i <= 30; ++i) out << "line " << i << "\n";
    // [ROOM] ends its lines in CR LF to show that the CR is dropped. The [wide] line has 60 + 1 +
    // 30 = 91 characters, more than the 72 the window shows whole.
    out << "[keys]\nKeys that work everywhere.\n"
        << "[empty]\n\n[ROOM]\r\nName of the room.\r\n[wide]\n"
        << std::string(60, 'a') << " " << std::string(30, 'b') << "\n";
    out.close();
    SetHelpFile(dir_.File("HINV_1.HLP"));
  }
  void TearDown() override {
    // The file name outlives the fixture, so the usual one is put back for later tests.
    SetHelpFile("HINV_1.HLP");
    ScreenTest::TearDown();
  }
  // Runs the help window; at the first wait the screen is kept as text.
  std::string ShowAndCapture(const std::string& keyword,
                             std::vector<int> keys_then = {}) {
    std::string seen;
    Keys(keys_then);
    term().OnExhausted([&] {
      for (int r = 1; r <= kScreenRows; ++r) seen += screen().RowText(r) + "\n";
      term().Push(kEsc);
    });
    ShowHelp(keyword);
    return seen;
  }

  hinv::testing::TempDir dir_;
};

TEST_F(HelpTest, SectionsAreFoundWhateverTheCase) {
  EXPECT_EQ(HelpText("MAIN"),
            (std::vector<std::string>{"The main menu.",
                                      "Enter runs the item \x9c."}));
  EXPECT_EQ(HelpText("room"), std::vector<std::string>{"Name of the room."});
  EXPECT_EQ(HelpText("long").size(), 30u);
  EXPECT_TRUE(HelpText("empty").empty());
  EXPECT_TRUE(HelpText("nothing").empty());
  EXPECT_TRUE(HelpText("").empty());
}

TEST_F(HelpTest, WindowShowsTheTextAndRestoresTheScreen) {
  screen().Put(12, 1, std::string(80, 'x'), 0x07);
  std::string seen = ShowAndCapture("main");
  EXPECT_NE(seen.find("Enter runs the item £."), std::string::npos) << seen;
  EXPECT_TRUE(TextAt(12, 1, std::string(80, 'x')));
}

TEST_F(HelpTest, LongTextScrolls) {
  std::string first = ShowAndCapture("long");
  EXPECT_NE(first.find("line 19 "), std::string::npos);
  EXPECT_EQ(first.find("line 20 "), std::string::npos);
  std::string later = ShowAndCapture("long", {kPgDn, kDown});
  EXPECT_NE(later.find("line 30 "), std::string::npos) << later;
  EXPECT_EQ(later.find("line 11 "), std::string::npos) << later;
  EXPECT_NE(later.find("line 12 "), std::string::npos) << later;
}

TEST_F(HelpTest, WideLinesAreBrokenAtABlank) {
  std::string seen = ShowAndCapture("wide");
  EXPECT_NE(seen.find(std::string(60, 'a') + " "), std::string::npos) << seen;
  // Left unbroken, the line would be cut after 60 + 1 + 11 characters and no run of 30 b's would
  // appear.
  EXPECT_NE(seen.find(std::string(30, 'b')), std::string::npos) << seen;
}

TEST_F(HelpTest, F1InAHelpWindowShowsTheKeysThatWorkEverywhere) {
  std::string main_help = ShowAndCapture("main");
  EXPECT_NE(main_help.find(" F1 Keys  Esc Leave "), std::string::npos)
      << main_help;
  std::string seen = ShowAndCapture("main", {kF1});
  EXPECT_NE(seen.find("Keys that work everywhere."), std::string::npos)
      << seen;
  // The keys section itself offers no link to itself.
  std::string keys = ShowAndCapture("keys", {kF1});
  EXPECT_EQ(keys.find("F1 Keys"), std::string::npos) << keys;
  EXPECT_TRUE(term().script_empty());
}

TEST_F(HelpTest, EscEnterAndTheRejectKeyLeave) {
  for (const std::string keyword : {"main", "nothing"}) {
    for (int key : {kEsc, kEnter, kRejectKey}) {
      // The x must be swallowed without closing the window; if it closed it, the second key would
      // be left in the script.
      Keys({'x', key});
      ShowHelp(keyword);
      EXPECT_TRUE(term().script_empty()) << keyword << " " << key;
    }
  }
}

TEST_F(HelpTest, MissingSectionOrFileShowsNoHelp) {
  EXPECT_NE(ShowAndCapture("nothing").find("No help"), std::string::npos);
  SetHelpFile(dir_.File("MISSING.HLP"));
  EXPECT_TRUE(HelpText("main").empty());
  EXPECT_NE(ShowAndCapture("main").find("No help"), std::string::npos);
}

}  // namespace
}  // namespace hinv::rt
