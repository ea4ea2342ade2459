#include "app/startup.h"

#include <malloc.h>

#include <string_view>

#include "app/main_menu.h"
#include "app/screen_style.h"
#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "household/evidence.h"
#include "runtime/base/status.h"
#include "runtime/base/values.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/window.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/read_policy.h"

namespace hinv::app {

using data::G;

namespace {

// The program name in block letters, five rows by 39 columns.
constexpr std::string_view kName[5] = {
    "██     ██ █████████ ███    ██ ██     ██",
    "██     ██    ███    ██ ██  ██ ██     ██",
    "█████████    ███    ██  ██ ██  ██   ██ ",
    "██     ██    ███    ██   ████   ██ ██  ",
    "██     ██ █████████ ██    ███    ███   ",
};

// Box-drawn letters of the banner, four rows by seven columns.
struct BigLetter {
  char letter;
  std::string_view rows[4];
};
constexpr BigLetter kLetters[] = {
    {'A', {"┌─────┐", "├─────┤", "│     │", "│     │"}},
    {'C', {"┌──────", "│      ", "│      ", "└──────"}},
    {'D', {"┌────┐ ", "│    └┐", "│    ┌┘", "└────┘ "}},
    {'E', {"┌──────", "├───── ", "│      ", "└──────"}},
    {'H', {"│     │", "├─────┤", "│     │", "│     │"}},
    {'I', {"───┬───", "   │   ", "   │   ", "───┴───"}},
    {'L', {"│      ", "│      ", "│      ", "└──────"}},
    {'N', {"┌┐    │", "│└─┐  │", "│  └─┐│", "│    └┘"}},
    {'O', {"┌─────┐", "│     │", "│     │", "└─────┘"}},
    {'R', {"┌─────┐", "├──┬──┘", "│  └─┐ ", "│    └─"}},
    {'S', {"┌──────", "└─────┐", "      │", "──────┘"}},
    {'U', {"│     │", "│     │", "│     │", "└─────┘"}},
};

const BigLetter* FindLetter(char c) {
  for (const BigLetter& l : kLetters) {
    if (l.letter == c) return &l;
  }
  return nullptr;
}

// A word of the banner centred in columns 3 to 78 from row top.
void DrawBannerWord(rt::Window& w, int top, std::string_view word,
                    uint8_t attr) {
  constexpr int kPitch = 8;  // seven columns and a gap
  const int width = static_cast<int>(word.size()) * kPitch - 1;
  const int left = 3 + (76 - width) / 2;
  for (size_t i = 0; i < word.size(); ++i) {
    const BigLetter* l = FindLetter(word[i]);
    if (l == nullptr) continue;
    for (int r = 0; r < 4; ++r) {
      w.Utf8(top + r, left + static_cast<int>(i) * kPitch, l->rows[r], attr);
    }
  }
}

void DrawTitle(rt::Window& w) {
  for (int r = 0; r < 5; ++r) w.Utf8(1 + r, 22, kName[r]);
  w.Text(3, 3, "I N V E N T O R Y");
  w.Text(3, 61, "M A N A G E M E N T");
  w.Text(7, 1, std::string(rt::kScreenCols, '\xDB'));
  DrawBannerWord(w, 17, "HOUSEHOLD", kYellow);
  DrawBannerWord(w, 21, "INSURANCE", kLightRed);
}

// The two lines of a text broken at blanks to fit width.
std::pair<std::string, std::string> SplitInTwo(const std::string& text,
                                               int width) {
  if (static_cast<int>(text.size()) <= width) return {text, ""};
  size_t cut = text.rfind(' ', width);
  if (cut == std::string::npos || cut == 0) cut = width;
  std::string rest = rt::Trim(text.substr(cut));
  return {rt::TrimRight(text.substr(0, cut)), rest};
}

// A failure's text on two lines of width: the reason whole, a path too long
// for them shortened towards its file name.
std::pair<std::string, std::string> FailureLines(const std::string& text,
                                                 int width) {
  for (int fit = 2 * width; fit > 0; --fit) {
    auto lines = SplitInTwo(rt::FitMessage(text, fit), width);
    if (static_cast<int>(lines.first.size()) <= width &&
        static_cast<int>(lines.second.size()) <= width)
      return lines;
  }
  return {"", ""};
}

// The file-opening window: a frame with the date, title and time set into
// its top border, the file's label and a status slot.
class OpenFileWindow {
 public:
  OpenFileWindow(int row, int col, const std::string& label)
      : w_(rt::WindowDef{.row = row,
                         .col = col,
                         .height = 9,
                         .width = 44,
                         .attr = kYellow,
                         .frame = rt::Frame::kDouble,
                         .help = "openfile"}) {
    SetIntoBorder(w_, 3, 8, rt::FormatDate(rt::Today()), kWhite);
    SetIntoBorder(w_, 16, 15, rt::Sub(G.VERSION, 1, 15));
    SetIntoBorder(w_, 35, 8, rt::FormatTime(rt::Clock()), kWhite);
    w_.Text(3, 4, "FILE :", kWhite);
    w_.Slot(3, 10, 8, label);
    w_.Text(5, 3, "STATUS:", kWhite);
    w_.Text(7, 18, "Please wait", kWhite);
    w_.HideCursor();
  }

  // Shows a status and puts it on the terminal at once: each one is a step
  // the user is meant to see.
  void SetStatus(std::string_view text) {
    w_.Slot(5, 10, kStatusWidth, text);
    rt::Flush(true);
  }

  // Shows why the file could not be dealt with and waits for a key.
  void ShowFailure(std::string_view status, const rt::Status& s) {
    ShowAndWait(status, s.text(), kLightRed);
  }

  // Shows what the user must know about the file and waits for a key.
  void ShowNotice(std::string_view status, const std::string& text) {
    ShowAndWait(status, text, kWhite);
  }

 private:
  static constexpr int kStatusWidth = 29;  // "ALREADY OPEN! JUST TESTING..."

  void ShowAndWait(std::string_view status, const std::string& text,
                   uint8_t attr) {
    SetStatus(status);
    auto [first, second] = FailureLines(text, 40);
    w_.Slot(6, 3, 40, first, attr);
    w_.Slot(7, 3, 40, second, attr);
    w_.Slot(8, 3, 40, rt::Centre("Press any key", 40), kWhite);
    w_.AddConfirm();
    w_.Accept();
  }

  rt::Window w_;
};

}  // namespace

std::string DamagedRecordsText(const rt::DataFile& file) {
  const std::vector<uint32_t>& slots = file.DamagedSlots();
  if (slots.empty()) return "";
  std::string text = std::to_string(slots.size()) + " damaged record" +
                     (slots.size() == 1 ? "" : "s") + " in " +
                     std::string(file.def().file_name) + ", slot" +
                     (slots.size() == 1 ? " " : "s ");
  constexpr size_t kShown = 4;
  for (size_t i = 0; i < slots.size() && i < kShown; ++i)
    text += (i ? ", " : "") + std::to_string(slots[i]);
  if (slots.size() > kShown) text += ", ...";
  return text;
}

std::string KeptInBadText(const rt::DataFile& file) {
  const uint32_t kept = file.KeptInBad();
  if (kept == 0) return "";
  const std::string name(file.def().file_name);
  return std::to_string(kept) + " damaged record" + (kept == 1 ? "" : "s") +
         " taken out and kept in " + name.substr(0, name.rfind('.')) + ".BAD";
}

std::string UpgradeText(const rt::DataFile& file) {
  std::string steps;
  if (file.UpgradedFrom() != 0) {
    steps = "format " + std::to_string(file.UpgradedFrom()) + " to format " +
            std::to_string(rt::kDataFormat);
  }
  if (file.VersionUpgradedFrom() != 0) {
    if (!steps.empty()) steps += ", ";
    steps += "version " + std::to_string(file.VersionUpgradedFrom()) +
             " to version " + std::to_string(file.def().version);
  }
  if (steps.empty()) return "";
  return std::string(file.def().file_name) + " upgraded from " + steps;
}

namespace {

// What the open found that the user must be told once: the file upgraded
// to the current format, damaged records, damaged records a reorganise
// took out of the file and kept.
void SayWhatTheOpenFound(OpenFileWindow& win, const rt::DataFile& file,
                         bool reorganised, bool opened_here) {
  const std::string name(file.def().file_name);
  // An upgrade is told by the pass that opened the file, not again by a
  // reorganisation of the open file.
  const std::string upgraded = opened_here ? UpgradeText(file) : "";
  if (!upgraded.empty()) win.ShowNotice("FILE UPGRADED", upgraded);
  const std::string kept = reorganised ? KeptInBadText(file) : "";
  if (!kept.empty()) win.ShowNotice("DAMAGED RECORDS KEPT", kept);
  std::string damaged = DamagedRecordsText(file);
  if (!damaged.empty()) win.ShowNotice("DAMAGED RECORDS", damaged);
}

}  // namespace

int ClampOpenWindowColumn(int col) {
  constexpr int kWidth = 44;
  const int last = rt::kScreenCols - kWidth + 1;
  if (col > last) return last;
  return col < 1 ? 1 : col;
}

int OPENFILE(rt::DataFile& file, int row, int col, const std::string& label) {
  OpenFileWindow win(row, col, label);
  const bool reorganise = G.REORG_PENDING == 1;
  const bool was_open = file.is_open();
  rt::Status reopened;
  if (reorganise) {
    win.SetStatus("Reorganising file");
    rt::Status s = file.Reorganise();
    // A missing or unsound file is reported by the open that follows.
    if (!s.ok() && s.code() != rt::kFileNotFound &&
        s.code() != rt::kInvalidFile) {
      win.ShowFailure("NOT REORGANISED", s);
    }
    // The reorganised file stays open, as the open below expects.
    reopened = file.Open();
  }

  win.SetStatus("Opening");
  rt::Status s = reorganise && !reopened.ok() ? reopened : file.Open();
  rt::SetError(s);
  switch (s.code()) {
    case rt::kOk:
      break;
    case rt::kRebuildKeys:
      win.SetStatus("REBUILDING KEYS");
      s = file.BuildKeys();
      if (!s.ok()) win.ShowFailure("KEYS NOT REBUILT", s);
      break;
    case rt::kFileAlreadyOpen:
      win.SetStatus("ALREADY OPEN! JUST TESTING...");
      break;
    case rt::kFileNotFound:
      win.SetStatus("IN CREATION");
      s = file.Create();
      if (!s.ok()) {
        // The program cannot go on without its file.
        const std::string message = label + ": " + s.text();
        for (;;) rt::Stop(message);
      }
      break;
    default:
      // A file left unopened would take records it can never save: the
      // window says why before start-up goes on.
      win.ShowFailure("NOT OPENED", s);
      break;
  }
  if (file.is_open() && (reorganise || s.code() != rt::kFileAlreadyOpen))
    SayWhatTheOpenFound(win, file, reorganise, !was_open);
  return s.code();
}

void RebuildDamagedKeys(rt::DataFile& file, const rt::Status& damage) {
  (void)damage;  // the window says what is done, not what was found
  const int col = ClampOpenWindowColumn(rt::Random(1, 41));
  OpenFileWindow win(8, col, std::string(file.def().label));
  win.SetStatus("REBUILDING KEYS");
  rt::Status s = file.BuildKeys();
  // The file's keys stay unusable: its lists and reports stop with 46.
  if (!s.ok()) win.ShowFailure("KEYS NOT REBUILT", s);
}

void G_OPENFILES() {
  if (G.FILES_OPEN != 0) return;
  const int row = 8;
  const int col = ClampOpenWindowColumn(rt::Random(1, 41));
  const bool reorganising = G.REORG_PENDING == 1;
  [[maybe_unused]] int last = 0;  // each file is opened whatever the others did
  for (rt::DataFile* file : data::AllFiles()) {
    last = OPENFILE(*file, row, col, std::string(file->def().label));
  }
  // The evidence file has its own window, after the six.
  last = OPENFILE(data::EVIDENCE, row, col,
                  std::string(data::EVIDENCE.def().label));
  // Stored files that no evidence record uses any more go with the
  // reorganisation, never before: until then a crashed add may still be
  // looked into. A failure leaves them for the next one.
  if (reorganising && data::EVIDENCE.is_open()) {
    int removed = 0;
    household::SweepUnusedFiles(&removed);
  }
  G.FILES_OPEN = 1;
  G.REORG_PENDING = 0;
}

void CURTAIN() {
  rt::Window w(
      rt::WindowDef{.row = 1, .col = 1, .attr = kLightGreen, .help = ""});
  w.HideCursor();
  DrawTitle(w);
  w.Slot(6, 35, 12, rt::Sub(G.VERSION, 1, 12));
  G_OPENFILES();
}

void HINV_1() {
  rt::SetHelpFile("HINV_1.HLP");
  rt::DataFile::SetKeysDamagedHandler(&RebuildDamagedKeys);
  // Resident memory stays small whatever the size of the files: keyed reads
  // (list pages, look-ups) go into the engine's bounded caches instead of
  // leaving the files' pages mapped, and large buffers (a group's entries
  // gathered for its totals) go back to the system when freed instead of
  // staying in the heap.
  rt::SetKeyedReadsMapped(false);
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  rt::screen().Fill(1, 1, rt::kScreenRows, rt::kScreenCols, ' ', 0x07);
  CURTAIN();
  MAIN();
}

}  // namespace hinv::app
