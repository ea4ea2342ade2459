// The window of the inventory browse: frame, totals, panel, policy block.
#include <algorithm>
#include <memory>
#include <string>

#include "data/files.h"
#include "data/globals.h"
#include "household/damaged.h"
#include "household/evidence.h"
#include "household/policies.h"
#include "household/references.h"
#include "inventory/browse_engine.h"
#include "inventory/evidence_list.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/terminal.h"

namespace hinv::inv::internal {

using data::ITE;
using data::POL;

void InventoryBrowse::OpenWindow() {
  rt::WindowDef def;
  def.row = 1;
  def.col = 1;
  def.height = rt::kScreenRows;
  def.width = rt::kScreenCols;
  def.attr = m_.window_attr;
  def.frame = rt::Frame::kDouble;
  def.help = m_.help;
  win_ = std::make_unique<rt::Window>(def);
  stop1_ = win_->AddStop();
  stop2_ = win_->AddStop();
  list_ = win_->AddList(kListRow, kListCol, kPageRows, kBarWidth);
  win_->SetBarAttr(m_.bar_attr);
  // The browse moves the bar itself.
  win_->AlertAll({rt::kRejectKey, rt::kAcceptKey, rt::kUp, rt::kDown, rt::kHome,
                  rt::kEnd});
  DrawFrame();
  ShowBorder();
  win_->HideCursor();
}

void InventoryBrowse::OpenWaitWindow() {
  rt::WindowDef def;
  def.height = 7;
  def.width = 37;
  def.attr = 0x0A;  // light green on black
  def.frame = rt::Frame::kDouble;
  wait_ = std::make_unique<rt::Window>(def);
  wait_->Text(3, 11, "Data being Loaded");
  wait_->Text(5, 14, "Please wait");
  rt::Flush(true);
}

void InventoryBrowse::DrawFrame() {
  rt::Window& w = *win_;
  w.Text(1, 34, m_.title);
  // The list box with its heading.
  w.Box(2, 1, 21, 50, rt::Frame::kSingle);
  w.Text(4, 1, rt::Cp("├") + std::string(48, rt::Cp("─")[0]) + rt::Cp("┤"));
  w.Text(2, 38, rt::Cp("┬"));
  w.Text(3, 38, rt::Cp("│"));
  w.Text(4, 38, rt::Cp("┴"));
  w.Text(3, 18, "Item");
  w.Text(3, 42, "Value");
  // The detail panel.
  w.Box(2, 51, 21, 30, m_.panel_frame, m_.panel_box_attr);
  if (m_.other_details) w.Text(3, 60, "Other Details", m_.panel_label_attr);
  for (const PanelLine& p : m_.panel) {
    if (p.label[0] != '\0') {
      w.Text(p.label_row, p.label_col, p.label, m_.panel_label_attr);
    }
  }
  // Totals.
  for (const TotalsLayout::Text& t : m_.totals.texts) w.Text(23, t.col, t.text);
  // The legend in the bottom border.
  const std::string left = rt::Cp("╡");
  const std::string right = rt::Cp("╞");
  w.Text(25, 3, left + "F1 help" + right);
  w.Text(25, 12, left + "INS add" + right);
  w.Text(25, 21, left + "ENTER change" + right);
  w.Text(25, 35, left + "DEL delete" + right);
}

void InventoryBrowse::Refresh() {
  LookUpRelated();
  ShowTotals();
  ShowDamaged();
  if (m_.policy_block) ShowPolicyBlock();
  ShowPanel();
  ShowEvidenceLine();
  ShowBorder();
  if (m_.count_variable != nullptr) {
    *m_.count_variable = static_cast<int32_t>(count_);
  }
}

// The related records of the item in the panel, read by their identifiers
// into their buffers (a new item starts with them); one that no longer
// exists leaves its buffer cleared and shows as deleted.
void InventoryBrowse::LookUpRelated() {
  location_ = household::NameForItem(household::Dimension::kLocation);
  cover_ = household::NameForItem(household::Dimension::kCover);
  owner_ = household::NameForItem(household::Dimension::kOwner);
}

void InventoryBrowse::ShowTotals() {
  rt::Window& w = *win_;
  const TotalsLayout& t = m_.totals;
  w.Text(24, t.value_col,
         rt::Format(rt::Picture::Number("##,###,##0.00"), total_));
  w.Text(24, t.count_col, rt::Format(rt::Picture::Number("#,###,##0"), count_));
  w.Text(24, t.average_col,
         rt::Format(rt::Picture::Number("####,##0.00"),
                    AveragePence(total_, count_)));
  if (t.total_col != 0) {
    const int64_t records = data::ITEM.Records();
    w.Text(24, t.total_col,
           rt::Format(rt::Picture::Number("#,###,##0"), records));
    w.Text(23, t.percent_col,
           rt::Format(rt::Picture::Number("##0"), PercentOf(count_, records)));
  }
}

// The damaged items the totals leave out, set into the list box's bottom
// border above them; the border as it was when there are none.
void InventoryBrowse::ShowDamaged() {
  const std::string text = household::DamagedExcluded(data::ITEM);
  const std::string line = rt::Cp("─");
  std::string border;
  for (int k = 0; k < kDamagedWidth; ++k) border += line;
  win_->Text(22, kDamagedCol, border);
  if (text.empty()) return;
  win_->Text(22, kDamagedCol,
             rt::Cp("╡") + text.substr(0, kDamagedWidth - 2) + rt::Cp("╞"));
}

void InventoryBrowse::ShowPanel() {
  rt::Window& w = *win_;
  const int attr = m_.panel_value_attr;
  for (const PanelLine& p : m_.panel) {
    std::string text;
    switch (p.value) {
      case PanelValue::kLabel:
        continue;
      case PanelValue::kLocation:
        text = rt::Centre(location_, p.value_width);
        break;
      case PanelValue::kCover:
        text = rt::Centre(cover_, p.value_width);
        break;
      case PanelValue::kOwner:
        text = rt::Centre(owner_, p.value_width);
        break;
      case PanelValue::kAcquired:
        text = rt::FormatDate(ITE.DATE_ACQUIRD);
        break;
      case PanelValue::kDisposed:
        text = rt::FormatDate(ITE.DATE_DESPOSD);
        break;
      case PanelValue::kSerial:
        text = ITE.SER_NO.get();
        break;
      case PanelValue::kUpdateDate:
        text = rt::FormatDate(ITE.UPDATE_DATE);
        break;
      case PanelValue::kUpdateTime:
        // An item never stamped shows no time.
        if (ITE.UPDATE_DATE != 0 || ITE.LAST_TIME != 0) {
          text = rt::FormatTime(ITE.LAST_TIME);
        }
        break;
    }
    w.Slot(p.value_row, p.value_col, p.value_width, text, attr);
  }
}

// The item's reference and evidence on the panel's free row.
void InventoryBrowse::ShowEvidenceLine() {
  const int attr = m_.panel_value_attr;
  const uint32_t ref = read_ok_ ? household::CurrentItemRef() : 0;
  win_->Slot(18, 52, 10, ref != 0 ? "Ref " + std::to_string(ref) : "", attr);
  win_->Slot(18, 62, 17, EvidencePanelText(ref), attr);
}

void InventoryBrowse::ShowPolicyBlock() {
  rt::Window& w = *win_;
  const int attr = m_.panel_value_attr;
  // A cover with no policy, or one that cannot be read, clears POL: the
  // block then shows no policy.
  (void)household::PolicyFor(ITE.COVER);
  const std::string number = POL.POL_NUM.get();
  w.Slot(5, 60, 12, number, attr);
  const int32_t reminder = POL.REM_DATE;
  if (reminder >= 1 && reminder <= rt::Today()) {
    w.Slot(3, 72, 7, "Expires", kExpiryAttr);
    w.Slot(4, 72, 8, rt::FormatDate(POL.END_DATE), kExpiryAttr);
  } else {
    w.Slot(3, 72, 7, "", attr);
    w.Slot(4, 72, 8, "", attr);
  }
  if (UnderInsured(total_, POL.XTENT_VALUE)) {
    w.Slot(5, 73, 7, "WARNING", kWarningAttr);
    w.Slot(6, 73, 7, "< TOTAL", kWarningAttr);
  } else {
    w.Slot(5, 73, 7, "", attr);
    w.Slot(6, 73, 7, "", attr);
  }
  const int64_t sum = rt::Trim(number).empty() ? 0 : POL.XTENT_VALUE.get();
  w.Text(6, 60, rt::Format(rt::Picture::Number("#,###,##0.00"), sum), attr);
}

void InventoryBrowse::ShowBorder() {
  rt::Window& w = *win_;
  w.Text(1, 4, rt::FormatDate(rt::Today()));
  w.Text(1, 70, rt::FormatTime(rt::Clock()));
  const int64_t memory = std::clamp<int64_t>(
      rt::FreeMemory(rt::MemorySelector::kConventional), 0, kMemoryShown);
  w.Text(25, 61,
         rt::Format(rt::Picture::Number("######0"), memory) + " bytes left");
}

void InventoryBrowse::ShowLocator() {
  win_->Slot(kLocatorRow, kListCol, kLocatorWidth, locator_);
}
}  // namespace hinv::inv::internal
