/*
 * Drives the stop message with scripted keys and reads the screen while the question is up. The
 * exit handler is replaced by one that throws, so that ending the program unwinds back into the
 * test instead of ending the test run.
 */
#include "runtime/screen/stop.h"

#include <gtest/gtest.h>

#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"
#include "tests/support/screen_test_util.h"

namespace hinv::rt {
namespace {

using hinv::testing::TextAt;

// Thrown by the test exit handler to unwind out of EndProgram.
struct ProgramEnded {
  int code;
};

class StopTest : public hinv::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    SetExitHandler([](int code) { throw ProgramEnded{code}; });
  }
  void TearDown() override {
    // The handler is shared by the whole process, so it must not stay behind for later tests.
    SetExitHandler(nullptr);
    ScreenTest::TearDown();
  }
};

TEST_F(StopTest, NoReturnsToTheCallerWithTheScreenRestored) {
  screen().Put(12, 1, std::string(80, '-'), 0x07);
  std::string seen;
  Keys({'q'});  // not an answer: the bell, and the question stays
  // The script runs dry after q, while the window is still open: six rows centred on 25 start at
  // row 10, so the message is on row 11 and the question on row 13.
  term().OnExhausted([&] {
    seen = screen().RowText(11) + "\n" + screen().RowText(13);
    term().Push('n');
  });
  Stop("Disk full writing ITEM.DAT");
  EXPECT_NE(seen.find("Disk full writing ITEM.DAT"), std::string::npos) << seen;
  EXPECT_NE(seen.find("End the program (Y/N)?"), std::string::npos) << seen;
  EXPECT_EQ(term().bells(), 1);
  EXPECT_TRUE(TextAt(12, 1, std::string(80, '-')));
}

TEST_F(StopTest, YesEndsTheProgram) {
  Keys({'Y'});
  try {
    Stop("Write failed");
    FAIL() << "Stop returned";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.code, kStoppedExitCode);  // ended on an error
  }
  // The exception left Stop() through its window's destructor, which took the window off the
  // stack.
  EXPECT_EQ(TopWindow(), nullptr);
}

}  // namespace
}  // namespace hinv::rt
