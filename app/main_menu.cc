/*
 * Draws the framed main menu and runs the procedure behind the item the user picks, until the user
 * leaves. One table gives the items' places, texts and procedures; MAIN feeds it to a catch menu
 * in the same order, so the choice number that comes back indexes the table. Each pass of the loop
 * calls G_OPENFILES, refreshes the heading, waits for input and then handles a function key or a
 * menu step. A replaceable runner can stand in for the procedures.
 */
#include "app/main_menu.h"

#include <string>
#include <vector>

#include "app/backup_window.h"
#include "app/catch_menu.h"
#include "app/screen_style.h"
#include "app/startup.h"
#include "app/statistics.h"
#include "data/evidence.h"
#include "data/globals.h"
#include "inventory/procedures.h"
#include "reference/procedures.h"
#include "reports/procedures.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"

namespace hinv::app {

using data::G;

namespace {

constexpr int kDivider = 41;

std::function<void(int)>& Runner() {
  static std::function<void(int)> runner;
  return runner;
}

// A full-width line: its two ends, the fill and the crossing at the divider.
void Line(rt::Window& w, int row, const char* left, const char* fill,
          const char* cross, const char* right) {
  w.Utf8(row, 1, left, kYellow);
  for (int col = 2; col < rt::kScreenCols; ++col) {
    w.Utf8(row, col, col == kDivider && cross != nullptr ? cross : fill,
           kYellow);
  }
  w.Utf8(row, rt::kScreenCols, right, kYellow);
}

void DrawFrame(rt::Window& w) {
  Line(w, 1, "╔", "═", nullptr, "╗");
  // The labels go in after Line has filled row 1, or the fill would overwrite them. Each takes one
  // more column on both sides for its brackets: F1 Help at 9 with width 7 covers 8 to 16.
  SetIntoBorder(w, 9, 7, "F1 Help", kYellow, kYellow);
  SetIntoBorder(w, 66, 8, "ESC Quit", kYellow, kYellow);
  w.Utf8(2, 1, "║", kYellow);
  w.Utf8(2, rt::kScreenCols, "║", kYellow);
  Line(w, 3, "╟", "─", "┬", "╢");
  for (int row = 4; row <= 24; ++row) {
    if (row == 5 || row == 15 || row == 17) {
      Line(w, row, "╟", "─", "┼", "╢");
      continue;
    }
    w.Utf8(row, 1, "║", kYellow);
    w.Utf8(row, kDivider, "│", kYellow);
    w.Utf8(row, rt::kScreenCols, "║", kYellow);
  }
  Line(w, 25, "╚", "═", "╧", "╝");
  // The menu's function keys beyond its items, as F1 Help stands above.
  SetIntoBorder(w, 9, 8, "F6 Claim", kYellow, kYellow, 25);
  SetIntoBorder(w, 20, 9, "F8 Backup", kYellow, kYellow, 25);
}

void DrawScreen(rt::Window& w) {
  DrawFrame(w);
  w.Text(2, 24, "Inventory", kWhite);
  w.Text(2, 50, "Management", kWhite);
  w.Text(4, 12, "Inventory Category", kLightRed);
  w.Text(4, 58, "Reports", kLightRed);
  w.Text(16, 13, "File Maintenance", kLightRed);
  w.Text(16, 51, "Configuration Control", kLightRed);
}

// "READ ONLY" in the free stretch of the top border between the version
// and "ESC Quit" while the files can only be read; nothing laid out moves.
void ShowReadOnly(rt::Window& w) {
  constexpr int kCol = 52;
  constexpr int kWidth = 9;
  if (data::AnyReadOnly()) {
    SetIntoBorder(w, kCol, kWidth, "READ ONLY", kYellow, kYellow);
    return;
  }
  // The window lives through the whole loop, so an earlier label has to be painted out. Its
  // brackets stand outside the nine columns of text, which makes the stretch 51 to 61.
  for (int col = kCol - 1; col <= kCol + kWidth; ++col)
    w.Utf8(1, col, "═", kYellow);
}

// The version, date and time, refreshed once a pass of the menu.
void ShowHeading(rt::Window& w) {
  SetIntoBorder(w, 34, 15, rt::Sub(G.VERSION, 1, 15), kYellow, kYellow);
  ShowReadOnly(w);
  w.Slot(2, 4, 8, rt::FormatDate(rt::Today()));
  w.Slot(2, 71, 8, rt::FormatTime(rt::Clock()));
}

// Item numbers start at 1, so item 14 runs entry 13, Locations. G.ACTION is set first, because an
// earlier procedure may have left another value and the runner sees it too.
void RunItem(int item) {
  G.ACTION = data::kMaintain;
  if (Runner()) {
    Runner()(item);
    return;
  }
  void (*run)() = MainMenuItems()[item - 1].run;
  if (run != nullptr) run();
}

}  // namespace

// Position is meaning here: kQuitItem is 13 and needs Quit to stay the thirteenth entry. Moving an
// entry also changes the order in which the cursor keys go through the menu.
const std::array<MainMenuItem, kMainMenuItems>& MainMenuItems() {
  static const std::array<MainMenuItem, kMainMenuItems> items = {{
      {7, 15, "Insurance type", &inv::MAIN_ITEMS_I},
      {7, 46, "1. Inventory by Insurance Type", &rpt::RPT_INV_I},
      {9, 19, "Owner", &inv::SHOW_ITEMS_O},
      {9, 49, "2. Inventory by Ownership", &rpt::RPT_OWN},
      {11, 18, "Location", &inv::ITEMS_IN_RNO},
      {11, 49, "3. Inventory by Location", &rpt::RPT_LOC},
      {13, 16, "Description", &inv::MAIN_ITEMS},
      {13, 53, "4. Full Inventory", &rpt::RPT_FULL},
      {14, 47, "5. Items with Serial Numbers", &rpt::PRINT_SER},
      {18, 14, "Insurance types", &ref::UPDATE_INS},
      {19, 55, "Report Device", &rpt::REP_DEV},
      {20, 19, "Owners", &ref::UPDATE_OWNER},
      {21, 59, "Quit", nullptr},
      {22, 17, "Locations", &ref::UPDATE_ROOM},
      {24, 13, "Policies", &ref::UPDATE_POL},
      {24, 22, "Insurers", &ref::UPDATE_INSUR},
  }};
  return items;
}

void SetMainMenuRunner(std::function<void(int item)> runner) {
  Runner() = std::move(runner);
}

void MAIN() {
  rt::Window w(
      rt::WindowDef{.row = 1, .col = 1, .attr = kGreen, .help = "main"});
  DrawScreen(w);
  w.HideCursor();
  // What a clean exit compares against to see whether the run wrote.
  NoteFilesAtStart();

  std::vector<rt::MenuItem> items;
  for (const MainMenuItem& item : MainMenuItems()) {
    items.push_back({item.row, item.col, item.text});
  }
  const CatchMenu m = AddCatchMenu(w, std::move(items), "main");
  const int menu = m.menu;
  w.SetMenuColumns(menu, true);
  w.SetBarAttr(kHighlight);
  w.SetChoice(menu, 1);
  w.AlertAll({rt::kRejectKey, rt::kAcceptKey, rt::kStatisticsKey,
              rt::kBackupKey, rt::kClaimKey});

  for (;;) {
    G_OPENFILES();
    ShowHeading(w);
    const rt::AcceptResult r = w.Accept();
    if (r.alerted) {
      if (r.key == rt::kRejectKey) return;
      w.TakeAll();
      if (r.key == rt::kStatisticsKey) {
        // Unlike a menu item, this window leaves G.ACTION as it found it.
        const uint8_t saved_action = G.ACTION;
        MEM_LEFT();
        G.ACTION = saved_action;
      }
      if (r.key == rt::kBackupKey) {
        const uint8_t saved_action = G.ACTION;
        BACKUP();
        G.ACTION = saved_action;
      }
      if (r.key == rt::kClaimKey) {
        G.ACTION = data::kMaintain;
        rpt::RPT_CLAIM();
      }
      // Goes back to the field the key was pressed in. The accept key matches none of the branches
      // above, so this is its whole effect.
      w.Select(r.field);
      continue;
    }
    const MenuStep step = StepCatchMenu(w, m, r);
    if (step == MenuStep::kLeave) return;
    if (step != MenuStep::kChosen) continue;
    const int item = w.choice(menu);
    // Quit is caught before RunItem, so leaving by it neither touches G.ACTION nor meets the null
    // procedure.
    if (item == kQuitItem) return;
    RunItem(item);
    w.Select(menu);
  }
}

}  // namespace hinv::app
