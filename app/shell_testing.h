// Test helpers of the application shell: a headless terminal that keeps
// the screen as presented and as it stood at each wait for a key, and a
// fixture with a fresh data folder and a fixed clock.
#ifndef HINV_APP_SHELL_TESTING_H_
#define HINV_APP_SHELL_TESTING_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_menu.h"
#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "runtime/base/values.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/record.h"
#include "tests/support/temp_dir.h"

namespace hinv::app::testing {

class RecordingTerminal : public rt::HeadlessTerminal {
 public:
  void Present(const rt::Screen& s) override {
    HeadlessTerminal::Present(s);
    frames.push_back(s);
  }
  int ReadKey(bool wait) override {
    if (wait) waits.push_back(rt::screen());
    return HeadlessTerminal::ReadKey(wait);
  }
  std::vector<rt::Screen> frames;  // each screen presented
  std::vector<rt::Screen> waits;   // the screen at each wait for a key
};

// Thrown by the exit handler, so a test sees the program end.
struct ProgramEnded {
  int code;
};

// The text of a cell run, as UTF-8.
inline std::string TextAt(const rt::Screen& s, int row, int col, int width) {
  return s.Text(row, col, width);
}

// A file-opening window found on a screen: its column and what it shows.
struct OpenWindowView {
  int col = 0;  // screen column of the window's left edge; 0 = none
  std::string label;
  std::string status;
};

inline OpenWindowView FindOpenWindow(const rt::Screen& s) {
  OpenWindowView v;
  const std::string status_row = s.RowBytes(12);
  const std::string label_row = s.RowBytes(10);
  const size_t st = status_row.find("STATUS:");
  const size_t fi = label_row.find("FILE :");
  if (st == std::string::npos || fi == std::string::npos) return v;
  v.col = static_cast<int>(st) - 1;  // "STATUS:" stands at window column 3
  v.status = rt::Trim(status_row.substr(st + 7, 29));
  v.label = rt::Trim(label_row.substr(fi + 6, 8));
  return v;
}

// The (label, status) steps shown in the frames, repeats dropped.
inline std::vector<std::pair<std::string, std::string>> OpenSteps(
    const std::vector<rt::Screen>& frames) {
  std::vector<std::pair<std::string, std::string>> steps;
  for (const rt::Screen& f : frames) {
    OpenWindowView v = FindOpenWindow(f);
    if (v.col == 0) continue;
    std::pair<std::string, std::string> step{v.label, v.status};
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  return steps;
}

// Fills a buffer with record number i: every byte field i, every text
// "Record i", every number i.
inline void FillRecord(rt::RecordBuffer& rec, int i) {
  rec.Clear();
  for (const rt::FieldDef& f : rec.def().fields) {
    uint8_t* p = rec.data() + f.offset;
    switch (f.type) {
      case rt::FieldType::kByte:
        *p = static_cast<uint8_t>(i);
        break;
      case rt::FieldType::kString:
        rt::StringField(&rec, f.offset, f.width)
            .set("Record " + std::to_string(i));
        break;
      case rt::FieldType::kLong:
        rt::LongField(&rec, f.offset).set(i);
        break;
      case rt::FieldType::kDecimal:
        rt::PackDecimal(i * 100, f.precision + f.decimals, p, f.width);
        break;
      case rt::FieldType::kGroup:
        break;
    }
  }
}

class ShellTest : public ::testing::Test {
 protected:
  static constexpr int32_t kTime = (13 * 3600 + 14 * 60 + 15) * 100;

  void SetUp() override {
    rt::CloseAllFiles();
    data::ResetGlobals();
    rt::DataFile::SetDirectory(dir_.path());
    auto term = std::make_unique<RecordingTerminal>();
    term_ = term.get();
    rt::SetTerminal(std::move(term));
    rt::SetExitHandler([](int code) { throw ProgramEnded{code}; });
    rt::SetFakeClock(rt::DayNumber(22, 12, 2026), kTime);
    rt::screen().Fill(1, 1, rt::kScreenRows, rt::kScreenCols, ' ', 0x07);
  }

  void TearDown() override {
    rt::CloseAllFiles();
    SetMainMenuRunner(nullptr);
    rt::SetFakeClock(0, 0);
    rt::DataFile::SetDirectory(".");
  }

  void Keys(const std::vector<int>& keys) { term_->Push(keys); }

  // Adds n records to every file.
  void AddRecords(int n) {
    for (rt::DataFile* f : data::EveryFile()) AddRecords(*f, n);
  }
  // Adds n records to each of the six files; EVIDENCE.DAT stays as it is.
  void AddRecordsToTheSix(int n) {
    for (rt::DataFile* f : data::AllFiles()) AddRecords(*f, n);
  }
  void AddRecords(rt::DataFile& f, int n) {
    for (int i = 1; i <= n; ++i) {
      FillRecord(f.buffer(), i);
      ASSERT_TRUE(f.Add().ok()) << f.def().label << " " << i;
    }
  }

  hinv::testing::TempDir dir_;
  RecordingTerminal* term_ = nullptr;
};

}  // namespace hinv::app::testing

#endif  // HINV_APP_SHELL_TESTING_H_
