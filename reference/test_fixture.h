// Test fixture of the reference browses and forms: the six files created
// empty in a fresh folder, a headless screen, fixed clock, and key scripts
// that run in steps (each step sees the screen when the keys run out and
// gives the next keys).
#ifndef HINV_REFERENCE_TEST_FIXTURE_H_
#define HINV_REFERENCE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/globals.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"
#include "runtime/storage/data_file.h"
#include "tests/support/household_records.h"
#include "tests/support/screen_test_util.h"
#include "tests/support/temp_dir.h"

namespace hinv::ref {

// The records of the tests, as every layer's tests add them.
using hinv::testing::AddCover;
using hinv::testing::AddInsurer;
using hinv::testing::AddLocation;
using hinv::testing::AddOwner;
using hinv::testing::AddPolicy;

}  // namespace hinv::ref

namespace hinv::ref::testing {

using hinv::testing::DumpScreen;
using hinv::testing::TextAt;

// Keys: Seq()("Kitchen")(rt::kEnter).
struct Seq {
  std::vector<int> keys;
  Seq& operator()(int key) {
    keys.push_back(key);
    return *this;
  }
  Seq& operator()(const char* text) {
    for (const char* p = text; *p; ++p)
      keys.push_back(static_cast<unsigned char>(*p));
    return *this;
  }
  operator std::vector<int>() const { return keys; }
};

using Step = std::function<std::vector<int>()>;

class ReferenceTest : public hinv::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    data::ResetGlobals();
    rt::SetFakeClock(rt::DayNumber(22, 12, 2026), 12 * 360000);
    rt::DataFile::SetDirectory(dir_.path());
    for (rt::DataFile* f : data::AllFiles()) {
      ASSERT_TRUE(f->Create().ok()) << f->def().label;
      f->buffer().Clear();
    }
    rt::SetError(rt::Status::OK());
  }
  void TearDown() override {
    rt::CloseAllFiles();
    rt::SetFakeClock(0, 0);
    ScreenTest::TearDown();
  }

  // Runs a procedure with the first keys; each time the keys run out the
  // next step runs. Running out of steps fails the test.
  void Drive(void (*procedure)(), std::vector<int> first,
             std::vector<Step> steps = {}) {
    std::deque<Step> rest(steps.begin(), steps.end());
    Keys(first);
    term().OnExhausted([&] {
      if (rest.empty()) {
        ADD_FAILURE() << "keys ran out\n" << DumpScreen();
        return;
      }
      Step s = rest.front();
      rest.pop_front();
      std::vector<int> more = s();
      if (more.empty()) {
        ADD_FAILURE() << "a step gave no keys\n" << DumpScreen();
      }
      term().Push(more);
    });
    procedure();
    EXPECT_TRUE(rest.empty()) << rest.size() << " steps not run";
    term().OnExhausted(nullptr);
  }

  // Positions inside the window on top.
  static int Row(int r) { return rt::TopWindow()->row() + r - 1; }
  static int Col(int c) { return rt::TopWindow()->col() + c - 1; }
  static ::testing::AssertionResult InWindow(int r, int c,
                                             const std::string& utf8) {
    return TextAt(Row(r), Col(c), utf8);
  }

  // The values of a text field of every record, in key order.
  static std::vector<std::string> Names(rt::DataFile& file, int key,
                                        const rt::StringField& field) {
    std::vector<std::string> out;
    file.SetStart(key);
    while (file.Next().ok()) out.push_back(rt::TrimRight(field.get()));
    return out;
  }

  hinv::testing::TempDir dir_;
};

}  // namespace hinv::ref::testing

#endif  // HINV_REFERENCE_TEST_FIXTURE_H_
