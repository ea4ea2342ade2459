// Test helpers of the inventory tests: a key script with checks between the
// keys, and a fixture with the six data files in a fresh folder.
#ifndef HINV_INVENTORY_INVENTORY_TEST_UTIL_H_
#define HINV_INVENTORY_INVENTORY_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/globals.h"
#include "runtime/base/values.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"
#include "tests/support/household_records.h"
#include "tests/support/screen_test_util.h"
#include "tests/support/temp_dir.h"

namespace hinv::inv {

// The records of the tests, as every layer's tests add them.
using hinv::testing::AddCover;
using hinv::testing::AddLocation;
using hinv::testing::AddOwner;

}  // namespace hinv::inv

namespace hinv::inv::testing {

// Keys and checks in order. Keys go to the terminal a step at a time; when
// the program has used them up and waits again, the checks that follow run
// (seeing the screen as it is then) and the next keys are pushed. A program
// that waits after the last step fails the test at once.
class Script {
 public:
  explicit Script(rt::HeadlessTerminal& term) : term_(term) {
    term_.OnExhausted([this] { Advance(); });
  }
  ~Script() { term_.OnExhausted(nullptr); }

  Script& Keys(const std::vector<int>& keys) {
    steps_.push_back({keys, "", nullptr});
    return *this;
  }
  Script& Type(const std::string& utf8) {
    steps_.push_back({{}, utf8, nullptr});
    return *this;
  }
  Script& Check(std::function<void()> check) {
    ++checks_;
    steps_.push_back({{}, "", std::move(check)});
    return *this;
  }
  // Pushes the keys up to the first check; call before running.
  void Start() {
    while (!steps_.empty() && !steps_.front().check) {
      term_.Push(steps_.front().keys);
      if (!steps_.front().text.empty()) term_.Type(steps_.front().text);
      steps_.pop_front();
    }
  }
  // Every step used and every check run.
  bool done() const { return steps_.empty() && checks_run_ == checks_; }

 private:
  struct Step {
    std::vector<int> keys;
    std::string text;
    std::function<void()> check;
  };
  void Advance() {
    bool pushed = false;
    while (!steps_.empty()) {
      if (steps_.front().check) {
        if (pushed) return;  // the check waits for these keys to be used
        std::function<void()> check = std::move(steps_.front().check);
        steps_.pop_front();
        ++checks_run_;
        check();
        continue;
      }
      term_.Push(steps_.front().keys);
      if (!steps_.front().text.empty()) term_.Type(steps_.front().text);
      steps_.pop_front();
      pushed = true;
    }
  }

  rt::HeadlessTerminal& term_;
  std::deque<Step> steps_;
  int checks_ = 0;
  int checks_run_ = 0;
};

// The six files created empty in a fresh folder, fresh globals and a fixed
// clock.
class FilesTest : public hinv::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    data::ResetGlobals();
    rt::DataFile::SetDirectory(dir_.path());
    for (rt::DataFile* f : data::AllFiles()) {
      ASSERT_TRUE(f->Create().ok()) << f->path();
      f->buffer().Clear();
    }
    rt::SetFakeClock(kToday, kNow);
  }
  void TearDown() override {
    for (rt::DataFile* f : data::AllFiles()) f->Close();
    rt::SetFakeClock(0, 0);
    ScreenTest::TearDown();
  }

  struct Item {
    std::string description;
    int64_t pence = 0;
    uint8_t room = 0;
    uint8_t cover = 0;
    uint8_t owner = 0;
  };
  static uint32_t AddItem(const Item& it) {
    data::ITE.Clear();
    data::ITE.ITEM = it.description;
    data::ITE.VALUE = it.pence;
    data::ITE.ROOM_NO = it.room;
    data::ITE.COVER = it.cover;
    data::ITE.OWNER = it.owner;
    data::ITE.DATE_ACQUIRD = rt::DayNumber(15, 6, 2026) - 100;
    EXPECT_TRUE(data::ITEM.Add().ok());
    return data::ITEM.Pointer();
  }
  // Names "Item 01" .. "Item nn", value n pounds.
  static void AddNumberedItems(int n, uint8_t room = 0, int first = 1) {
    char name[32];
    for (int i = first; i < first + n; ++i) {
      std::snprintf(name, sizeof name, "Item %02d", i);
      AddItem({name, i * 100, room, 0, 0});
    }
  }

  static constexpr int32_t kNow = 10 * 360000 + 30 * 6000 + 15 * 100;
  // 15 June 2026, fixed for every test.
  const int32_t kToday = rt::DayNumber(15, 6, 2026);

 private:
  hinv::testing::TempDir dir_;
};

}  // namespace hinv::inv::testing

#endif  // HINV_INVENTORY_INVENTORY_TEST_UTIL_H_
