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
#include "tests/support/screen_test_util.h"
#include "tests/support/temp_dir.h"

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

  // Records.
  static void AddLocation(const std::string& name, int id) {
    data::LOC.Clear();
    data::LOC.ROOM = name;
    data::LOC.ROOM_NO = static_cast<uint8_t>(id);
    ASSERT_TRUE(data::LOCATION.Add().ok()) << name;
  }
  static void AddOwner(const std::string& name, int id) {
    data::OWN.Clear();
    data::OWN.OWNER = name;
    data::OWN.OWNER_ID = static_cast<uint8_t>(id);
    ASSERT_TRUE(data::OWNERS.Add().ok()) << name;
  }
  static void AddCover(const std::string& name, int id) {
    data::COV.Clear();
    data::COV.INS_DESC = name;
    data::COV.TYPE = static_cast<uint8_t>(id);
    ASSERT_TRUE(data::COVER.Add().ok()) << name;
  }
  static void AddInsurer(const std::string& name, int id) {
    data::INS.Clear();
    data::INS.NAME = name;
    data::INS.INSURER_ID = static_cast<uint8_t>(id);
    ASSERT_TRUE(data::INSURERS.Add().ok()) << name;
  }
  static void AddPolicy(const std::string& number, int insurer, int cover,
                        int64_t extent = 0) {
    data::POL.Clear();
    data::POL.POL_NUM = number;
    data::POL.INSURER_ID = static_cast<uint8_t>(insurer);
    data::POL.COVER_TYPE = static_cast<uint8_t>(cover);
    data::POL.XTENT_VALUE = extent;
    ASSERT_TRUE(data::POLICIES.Add().ok()) << number;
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
