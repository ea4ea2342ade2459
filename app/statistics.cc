#include "app/statistics.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/catch_menu.h"
#include "app/screen_style.h"
#include "app/startup.h"
#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "reference/list_keys.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"
#include "runtime/storage/data_file.h"

namespace hinv::app {

using data::G;

namespace {

constexpr int kWidth = 36;
constexpr int kNameWidth = 32;

// Each file's rows: its name on row, its count and estimate on the next.
struct FileRows {
  rt::DataFile* file;
  int row;
};

// The files in the order they are counted, each at its place on screen.
std::vector<FileRows> CountedFiles() {
  return {{&data::ITEM, 10},   {&data::COVER, 20},    {&data::LOCATION, 12},
          {&data::OWNERS, 18}, {&data::POLICIES, 14}, {&data::INSURERS, 16}};
}

// The host path of a file, without "./" for the current folder; a path too
// long for its slot keeps its end, where the file's own name is.
std::string DosName(const rt::DataFile& file) {
  std::string path = file.path();
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  if (static_cast<int>(path.size()) <= kNameWidth) return path;
  return "..." + path.substr(path.size() - (kNameWidth - 3));
}

void DrawFrame(rt::Window& w) {
  w.Utf8(4, 1, "╟", kYellow);
  for (int col = 2; col < kWidth; ++col) w.Utf8(4, col, "─", kYellow);
  w.Utf8(4, kWidth, "╢", kYellow);
}

void DrawLabels(rt::Window& w) {
  DrawFrame(w);
  w.Text(3, 14, "Statistics");
  w.Text(5, 5, "Conventional:");
  w.Text(6, 5, "Virtual");
  w.Text(6, 17, ":");
  w.Text(7, 5, "Total");
  w.Text(7, 17, ":");
  w.Text(9, 9, "Files in use/RECORDS:");
  for (int row = 11; row <= 21; row += 2) w.Text(row, 14, "- EST REORG:");
  w.Text(22, 9, "Total est. REORG:", kWhite);
}

// EVIDENCE.DAT has the one free row, above the six: its file name, count
// and estimate side by side.
void ShowEvidenceRow(rt::Window& w, int64_t n) {
  static const rt::Picture kCount = rt::Picture::Number("#,###,##0");
  w.Slot(8, 3, 12, std::string(data::EVIDENCE.def().file_name));
  w.Slot(8, 16, 9, rt::Format(kCount, n));
  w.Slot(8, 27, 8, FormatDuration(ReorgEstimate(n)));
}

// Every figure, computed anew.
void ShowFigures(rt::Window& w) {
  static const rt::Picture kMemory = rt::Picture::Number("###,###,###,##0");
  static const rt::Picture kCount = rt::Picture::Number("#,###,##0");
  w.Slot(2, 12, 15, rt::Sub(G.VERSION, 1, 15));
  w.Slot(3, 4, 8, rt::FormatDate(rt::Today()));
  w.Slot(3, 27, 8, rt::FormatTime(rt::Clock()));
  w.Slot(
      5, 19, 15,
      rt::Format(kMemory, rt::FreeMemory(rt::MemorySelector::kConventional)));
  w.Slot(6, 19, 15,
         rt::Format(kMemory, rt::FreeMemory(rt::MemorySelector::kVirtual)));
  w.Slot(7, 19, 15,
         rt::Format(kMemory, rt::FreeMemory(rt::MemorySelector::kTotal)));

  int64_t total = 0;
  for (const FileRows& f : CountedFiles()) {
    const int64_t n = f.file->Records();
    w.Slot(f.row, 3, kNameWidth, DosName(*f.file));
    w.Slot(f.row + 1, 3, 9, rt::Format(kCount, n));
    w.Slot(f.row + 1, 27, 8, FormatDuration(ReorgEstimate(n)));
    total += n;
  }
  const int64_t evidence = data::EVIDENCE.Records();
  ShowEvidenceRow(w, evidence);
  total += evidence;
  // From the total count, not the sum of the rounded estimates.
  w.Slot(22, 27, 8, FormatDuration(ReorgEstimate(total)), kWhite);
}

}  // namespace

double ReorgEstimate(int64_t records) {
  return static_cast<double>(records) / 11.0 * 100.0;
}

std::string FormatDuration(double hundredths) {
  if (!(hundredths > 0)) hundredths = 0;
  const double seconds = std::floor(hundredths / 100.0);
  if (seconds >= 100.0 * 3600.0) return std::string(8, '#');
  const long long s = static_cast<long long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600,
                s / 60 % 60, s % 60);
  return text;
}

void REORG() {
  G.REORG_PENDING = 1;
  G.FILES_OPEN = 0;
}

void MEM_LEFT() {
  rt::Window w(rt::WindowDef{.height = 24,
                             .width = kWidth,
                             .attr = kYellow,
                             .frame = rt::Frame::kDouble,
                             .help = "statistics"});
  w.HideCursor();
  DrawLabels(w);
  const CatchMenu m = AddCatchMenu(
      w, {{23, 9, "Reorganise ALL files"}, {24, 17, "Quit"}}, "statistics");
  const int menu = m.menu;
  w.SetChoice(menu, 1);
  w.Alert(rt::kRejectKey);

  for (;;) {
    G_OPENFILES();
    ShowFigures(w);
    const rt::AcceptResult r = w.Accept();
    if (r.alerted) {
      if (r.key == rt::kRejectKey) return;
      continue;
    }
    const MenuStep step = StepCatchMenu(w, m, r);
    if (step == MenuStep::kLeave) return;
    if (step != MenuStep::kChosen) continue;
    if (w.choice(menu) != 1) return;
    // Files that can only be read are left as they are: said once.
    if (data::AnyReadOnly()) {
      ref::ShowRefusal(rt::ReadOnlyRefusal().text());
      w.Select(menu);
      continue;
    }
    REORG();
    w.Select(menu);
  }
}

}  // namespace hinv::app
