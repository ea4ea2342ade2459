#include "inventory/browse.h"

#include <algorithm>
#include <memory>
#include <string>

#include "data/files.h"
#include "data/globals.h"
#include "inventory/item_form.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/memory_table.h"
#include "runtime/picture.h"
#include "runtime/terminal.h"
#include "runtime/values.h"

namespace hinv::inv {

int64_t AveragePence(int64_t total_pence, int64_t count) {
  if (count <= 0) return 0;
  if (total_pence >= 0) return (total_pence + count / 2) / count;
  return -((-total_pence + count / 2) / count);
}

int64_t PercentOf(int64_t count, int64_t total) {
  if (total <= 0) return 0;
  return count * 100 / total;
}

bool UnderInsured(int64_t total_pence, int64_t sum_insured_pence) {
  // The sign of (total - sum) * sum, without the product that could pass
  // 64 bits.
  int64_t excess = total_pence - sum_insured_pence;
  if (excess == 0 || sum_insured_pence == 0) return false;
  return (excess > 0) == (sum_insured_pence > 0);
}

namespace {

using data::COV;
using data::G;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;
using rt::Key;

constexpr int kPageRows = 16;
constexpr int kListRow = 6;
constexpr int kListCol = 3;
constexpr int kBarWidth = 47;
constexpr int kDescWidth = 35;
constexpr int kValueCol = 40;
constexpr int kLocatorRow = 5;
constexpr int kLocatorWidth = 35;
constexpr uint8_t kExpiryAttr = 0x8C;   // blinking light red on black
constexpr uint8_t kWarningAttr = 0x8F;  // blinking white on black
constexpr int64_t kMemoryShown = 9999999;

struct PageEntry {
  std::string description;
  int64_t value = 0;
  uint8_t group = 0;
  uint32_t pointer = 0;
};

class InventoryBrowse {
 public:
  explicit InventoryBrowse(const BrowseMember& m) : m_(m) {}
  void Run();

 private:
  bool grouped() const { return m_.group != Group::kNone; }
  uint8_t ItemGroup() const;
  void SetItemGroup(uint8_t value);
  uint8_t PickedGroup() const;
  void SetKeyFields(const PageEntry& e);

  bool PickGroup();
  void TotalsPass();

  // Page mechanics.
  bool FillForward();
  bool FillBackward();
  void PositionAfterPage();
  void PositionBeforePage();
  void FirstPage();
  void LastPage();
  void NextPage();
  void PreviousPage();
  void SamePage();
  void PageAtWanted();
  void ShowPage();
  void ShowRow(int row, const PageEntry& e);
  void ReadHighlighted();
  void ClampBar();

  // Keys on the list.
  void ListKey(int key);
  void AddFirstItem();
  bool Locator(int key);
  void Search();
  void Insert();
  void Change();
  void Remove();
  void Down();
  void Up();

  // Screen.
  void DrawFrame();
  void Refresh();
  void LookUpRelated();
  void ShowTotals();
  void ShowPanel();
  void ShowPolicyBlock();
  void ShowBorder();
  void ShowLocator();

  const BrowseMember& m_;
  std::unique_ptr<rt::Window> win_;
  std::unique_ptr<rt::Window> wait_;
  int stop1_ = 0;
  int stop2_ = 0;
  int list_ = 0;

  rt::MemoryTable<PageEntry> table_;
  uint8_t saved_mode_ = 0;
  uint8_t group_ = 0;
  int bar_ = 1;
  bool records_ = true;
  bool first_pass_done_ = false;
  std::string locator_;
  uint32_t wanted_ = 0;
  bool count_wanted_ = false;  // the next page build follows an add/change
  bool read_ok_ = false;
  int64_t total_ = 0;  // pence
  int64_t count_ = 0;
  int64_t old_value_ = 0;
  bool policy_shown_ = false;
};

uint8_t InventoryBrowse::ItemGroup() const {
  switch (m_.group) {
    case Group::kLocation:
      return ITE.ROOM_NO;
    case Group::kCover:
      return ITE.COVER;
    case Group::kOwner:
      return ITE.OWNER;
    case Group::kNone:
      break;
  }
  return 0;
}

void InventoryBrowse::SetItemGroup(uint8_t value) {
  switch (m_.group) {
    case Group::kLocation:
      ITE.ROOM_NO = value;
      break;
    case Group::kCover:
      ITE.COVER = value;
      break;
    case Group::kOwner:
      ITE.OWNER = value;
      break;
    case Group::kNone:
      break;
  }
}

uint8_t InventoryBrowse::PickedGroup() const {
  switch (m_.group) {
    case Group::kLocation:
      return LOC.ROOM_NO;
    case Group::kCover:
      return COV.TYPE;
    case Group::kOwner:
      return OWN.OWNER_ID;
    case Group::kNone:
      break;
  }
  return 0;
}

void InventoryBrowse::SetKeyFields(const PageEntry& e) {
  ITE.ITEM = e.description;
  if (grouped()) SetItemGroup(e.group);
}

void InventoryBrowse::Run() {
  saved_mode_ = G.ACTION;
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
  win_->AlertAll({rt::kRejectKey, rt::kAcceptKey, rt::kUp, rt::kDown,
                  rt::kHome, rt::kEnd});
  DrawFrame();
  win_->HideCursor();

  if (grouped() && !PickGroup()) {
    G.ACTION = data::kMaintain;
    return;
  }
  total_ = 0;
  count_ = 0;
  bar_ = 1;
  records_ = true;
  if (!grouped()) {
    rt::WindowDef wd;
    wd.height = 7;
    wd.width = 37;
    wd.attr = 0x0A;
    wd.frame = rt::Frame::kDouble;
    wait_ = std::make_unique<rt::Window>(wd);
    wait_->Text(3, 11, "Data being Loaded");
    wait_->Text(5, 14, "Please wait");
    rt::Flush(true);
    TotalsPass();
    table_.Free();
    FirstPage();
  }

  for (;;) {
    G.ACTION = saved_mode_;
    if (grouped()) SetItemGroup(group_);
    Refresh();
    win_->SetBar(list_, bar_);
    rt::AcceptResult r = win_->Accept();
    if (r.key == rt::kRejectKey) break;
    if (r.alerted && r.field != list_) continue;
    if (r.field == stop1_) {
      if (r.key == rt::kEsc || !records_) break;
      if (grouped() && !first_pass_done_) {
        TotalsPass();
        table_.Free();
        FirstPage();
      }
      first_pass_done_ = true;
      win_->Select(stop2_);
    } else if (r.field == stop2_) {
      if (r.key == rt::kEsc) {
        win_->Select(stop1_);
        locator_.clear();
        ShowLocator();
        win_->HideCursor();
      } else {
        win_->Select(list_);
        locator_.clear();
        win_->ShowCursor(kLocatorRow, kListCol);
      }
    } else {
      ListKey(r.key);
    }
  }
  table_.Free();
}

bool InventoryBrowse::PickGroup() {
  if (m_.policy_block) POL.Clear();
  G.ACTION = data::kLookUp;
  m_.picker();
  if (G.ACTION != 0) return false;
  group_ = PickedGroup();
  SetItemGroup(group_);
  return true;
}

void InventoryBrowse::TotalsPass() {
  total_ = 0;
  count_ = 0;
  if (!grouped()) {
    data::ITEM.SetPhysical();
    while (data::ITEM.Next().ok()) {
      total_ += ITE.VALUE;
      ++count_;
    }
    return;
  }
  ITE.FillLowest();
  SetItemGroup(group_);
  data::ITEM.SetAt(m_.order_key);
  while (data::ITEM.Next().ok() && ItemGroup() == group_) {
    total_ += ITE.VALUE;
    ++count_;
  }
  SetItemGroup(group_);
}

bool InventoryBrowse::FillForward() {
  if (!data::ITEM.Next().ok() || (grouped() && ItemGroup() != group_)) {
    if (grouped()) SetItemGroup(group_);
    return false;
  }
  table_.AddLast({ITE.ITEM.get(), ITE.VALUE.get(), ItemGroup(),
                  data::ITEM.Pointer()});
  if (table_.Records() > kPageRows) table_.Delete(1);
  return true;
}

bool InventoryBrowse::FillBackward() {
  if (!data::ITEM.Previous().ok() || (grouped() && ItemGroup() != group_)) {
    if (grouped()) SetItemGroup(group_);
    return false;
  }
  table_.AddFirst({ITE.ITEM.get(), ITE.VALUE.get(), ItemGroup(),
                   data::ITEM.Pointer()});
  if (table_.Records() > kPageRows) table_.Delete(kPageRows + 1);
  return true;
}

void InventoryBrowse::PositionAfterPage() {
  if (table_.Records() == 0) return;
  const PageEntry e = table_.Get(table_.Records());
  SetKeyFields(e);
  data::ITEM.SetAt(m_.order_key, e.pointer);
  data::ITEM.Next();
}

void InventoryBrowse::PositionBeforePage() {
  if (table_.Records() == 0) return;
  const PageEntry e = table_.Get(1);
  SetKeyFields(e);
  data::ITEM.SetAt(m_.order_key, e.pointer);
  data::ITEM.Previous();
}

void InventoryBrowse::FirstPage() {
  table_.Free();
  ITE.FillLowest();
  if (grouped()) SetItemGroup(group_);
  data::ITEM.SetAt(m_.order_key);
  for (int k = 0; k < kPageRows && FillForward(); ++k) {
  }
  bar_ = 1;
  wait_.reset();
  win_->Blank(kListRow, kListCol, kPageRows, kBarWidth);
  ShowPage();
  ReadHighlighted();
}

void InventoryBrowse::LastPage() {
  win_->Blank(kListRow, kListCol, kPageRows, kBarWidth);
  table_.Free();
  ITE.FillHighest();
  if (grouped()) SetItemGroup(group_);
  data::ITEM.SetAt(m_.order_key);
  for (int k = 0; k < kPageRows && FillBackward(); ++k) {
  }
  ShowPage();
}

void InventoryBrowse::NextPage() {
  const bool was_empty = table_.Records() == 0;
  for (int k = 0; k < kPageRows; ++k) {
    if (!FillForward()) {
      if (was_empty) {
        LastPage();
        return;
      }
      break;
    }
  }
  ShowPage();
}

void InventoryBrowse::PreviousPage() {
  for (int k = 0; k < kPageRows && FillBackward(); ++k) {
  }
  ShowPage();
}

void InventoryBrowse::SamePage() {
  if (table_.Records() > 0) {
    const PageEntry e = table_.Get(1);
    SetKeyFields(e);
    data::ITEM.SetAt(m_.order_key, e.pointer);
  }
  table_.Free();
  NextPage();
}

void InventoryBrowse::PageAtWanted() {
  data::ITEM.SetAt(m_.order_key, wanted_);
  if (wanted_ == 0 && data::ITEM.Next().ok()) {
    wanted_ = data::ITEM.Pointer();
    data::ITEM.SetAt(m_.order_key, wanted_);
  }
  table_.Free();
  NextPage();
}

void InventoryBrowse::ShowRow(int row, const PageEntry& e) {
  const int screen_row = kListRow + row - 1;
  win_->Slot(screen_row, kListCol, kBarWidth, "");
  win_->Slot(screen_row, kListCol, kDescWidth, e.description);
  win_->Text(screen_row, kValueCol,
             rt::Format(rt::Picture::Number("###,##0.00"), e.value));
}

void InventoryBrowse::ShowPage() {
  const int n = table_.Records();
  for (int k = 1; k <= kPageRows; ++k) {
    if (k > n) {
      win_->Blank(kListRow + k - 1, kListCol, 1, kBarWidth);
      continue;
    }
    const PageEntry& e = table_.at(k);
    ShowRow(k, e);
    if (wanted_ != 0 && e.pointer == wanted_) {
      bar_ = k;
      if (count_wanted_) {
        total_ += e.value;
        ++count_;
      }
    }
  }
  wanted_ = 0;
  count_wanted_ = false;
  ClampBar();
  ITE.Clear();
}

void InventoryBrowse::ClampBar() {
  bar_ = std::clamp(bar_, 1, std::max(1, table_.Records()));
}

void InventoryBrowse::ReadHighlighted() {
  ClampBar();
  if (table_.Records() == 0) {
    ITE.Clear();
    read_ok_ = false;
    return;
  }
  const PageEntry e = table_.Get(bar_);
  read_ok_ = data::ITEM.GetAt(e.pointer).ok();
}

// Keys on the list.

void InventoryBrowse::ListKey(int key) {
  if (table_.Records() == 0) {
    AddFirstItem();
    return;
  }
  if (!Locator(key)) {
    win_->Select(list_);
    return;
  }
  ReadHighlighted();
  switch (key) {
    case rt::kIns:
      Insert();
      break;
    case rt::kEnter:
    case rt::kAcceptKey:
      Change();
      break;
    case rt::kDel:
      Remove();
      break;
    case rt::kDown:
      Down();
      ReadHighlighted();
      break;
    case rt::kUp:
      Up();
      ReadHighlighted();
      break;
    case rt::kHome:
      bar_ = 1;
      ReadHighlighted();
      break;
    case rt::kEnd:
      bar_ = table_.Records();
      ReadHighlighted();
      break;
    case rt::kPgDn:
      PositionAfterPage();
      NextPage();
      ReadHighlighted();
      break;
    case rt::kPgUp:
      PositionBeforePage();
      PreviousPage();
      ReadHighlighted();
      break;
    case rt::kCtrlPgDn:
      LastPage();
      bar_ = table_.Records();
      ReadHighlighted();
      break;
    case rt::kCtrlPgUp:
      FirstPage();
      bar_ = 1;
      ReadHighlighted();
      break;
    default:
      break;
  }
  win_->Select(key == rt::kEsc ? stop2_ : list_);
}

void InventoryBrowse::AddFirstItem() {
  ITE.Clear();
  G.ACTION = data::kAdd;
  data::ITEM.GetAt(0);
  if (grouped()) SetItemGroup(group_);
  GET_ITEM();
  count_wanted_ = G.ACTION == 0;
  wanted_ = data::ITEM.Pointer();
  FirstPage();
  if (table_.Records() == 0) {
    records_ = false;
    win_->Select(stop1_);
  } else {
    win_->Select(list_);
  }
}

// Returns false when typing goes on (a locator key waits in the keyboard
// buffer), so that nothing more is done for this key.
bool InventoryBrowse::Locator(int key) {
  if (rt::IsPrintable(key)) {
    if (static_cast<int>(locator_.size()) < kLocatorWidth) {
      locator_.push_back(static_cast<char>(key));
    }
  } else if (key == rt::kBackspace) {
    if (!locator_.empty()) locator_.pop_back();
  } else {
    locator_.clear();
  }
  ShowLocator();
  win_->ShowCursor(kLocatorRow, kListCol + static_cast<int>(locator_.size()));
  const int next = rt::PeekKey();
  if (rt::IsPrintable(next) || next == rt::kBackspace) return false;
  if (!locator_.empty()) Search();
  return true;
}

void InventoryBrowse::Search() {
  ITE.ITEM = locator_;
  if (grouped()) SetItemGroup(group_);
  data::ITEM.SetAt(m_.order_key);
  rt::Status s = data::ITEM.Next();
  if (!s.ok()) {
    data::ITEM.SetEnd(m_.order_key);
    s = data::ITEM.Previous();
  }
  if (!s.ok()) return;
  wanted_ = data::ITEM.Pointer();
  data::ITEM.SetAt(m_.order_key, wanted_);
  table_.Free();
  NextPage();
}

void InventoryBrowse::Insert() {
  ITE.Clear();
  G.ACTION = data::kAdd;
  data::ITEM.GetAt(0);
  if (grouped()) SetItemGroup(group_);
  GET_ITEM();
  if (G.ACTION != 0) {
    ReadHighlighted();  // the panel goes back to the highlighted item
    return;
  }
  wanted_ = data::ITEM.Pointer();
  count_wanted_ = true;
  PageAtWanted();
  ReadHighlighted();
}

void InventoryBrowse::Change() {
  if (read_ok_) {
    G.ACTION = data::kChange;
    old_value_ = ITE.VALUE;
    GET_ITEM();
    if (G.ACTION != 0) {
      ReadHighlighted();
      return;
    }
    total_ -= old_value_;
    --count_;
    count_wanted_ = true;
  }
  wanted_ = data::ITEM.Pointer();
  PageAtWanted();
  ReadHighlighted();
}

void InventoryBrowse::Remove() {
  if (!read_ok_) return;
  G.ACTION = data::kDelete;
  old_value_ = ITE.VALUE;
  GET_ITEM();
  if (G.ACTION != 0) {
    ReadHighlighted();
    return;
  }
  total_ -= old_value_;
  --count_;
  const int keep = bar_;
  SamePage();
  bar_ = keep;
  ReadHighlighted();
}

void InventoryBrowse::Down() {
  const int n = table_.Records();
  if (bar_ < n) {
    ++bar_;
    return;
  }
  if (n < kPageRows) return;
  PositionAfterPage();
  if (FillForward()) {
    win_->Scroll(kListRow, kListCol, kPageRows, kBarWidth, 1);
    ShowRow(kPageRows, table_.at(kPageRows));
  }
}

void InventoryBrowse::Up() {
  if (bar_ > 1) {
    --bar_;
    return;
  }
  PositionBeforePage();
  if (FillBackward()) {
    win_->Scroll(kListRow, kListCol, kPageRows, kBarWidth, -1);
    ShowRow(1, table_.at(1));
  }
}

// Screen.

void InventoryBrowse::DrawFrame() {
  rt::Window& w = *win_;
  w.Text(1, 34, m_.title);
  // The list box with its heading.
  w.Box(2, 1, 21, 50, rt::Frame::kSingle);
  w.Text(4, 1,
         rt::Cp("├") + std::string(48, rt::Cp("─")[0]) + rt::Cp("┤"));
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
  if (m_.policy_block) ShowPolicyBlock();
  ShowPanel();
  ShowBorder();
  if (m_.count_variable != nullptr) {
    *m_.count_variable = static_cast<int32_t>(count_);
  }
}

// The related records of the item in the panel, by their identifiers. One
// that no longer exists shows blank.
void InventoryBrowse::LookUpRelated() {
  LOC.ROOM_NO = ITE.ROOM_NO;
  if (!data::LOCATION.Get(data::LocationRecord::ROOM_NO_KEY).ok()) LOC.Clear();
  COV.TYPE = ITE.COVER;
  if (!data::COVER.Get(data::CoverRecord::INS_TYPE_KEY).ok()) COV.Clear();
  OWN.OWNER_ID = ITE.OWNER;
  if (!data::OWNERS.Get(data::OwnersRecord::OWNER_ID_KEY).ok()) OWN.Clear();
}

void InventoryBrowse::ShowTotals() {
  rt::Window& w = *win_;
  const TotalsLayout& t = m_.totals;
  w.Text(24, t.value_col,
         rt::Format(rt::Picture::Number("##,###,##0.00"), total_));
  w.Text(24, t.count_col, rt::Format(rt::Picture::Number("#,###,##0"), count_));
  w.Text(24, t.average_col, rt::Format(rt::Picture::Number("####,##0.00"),
                                       AveragePence(total_, count_)));
  if (t.total_col != 0) {
    const int64_t records = data::ITEM.Records();
    w.Text(24, t.total_col,
           rt::Format(rt::Picture::Number("#,###,##0"), records));
    w.Text(23, t.percent_col,
           rt::Format(rt::Picture::Number("##0"), PercentOf(count_, records)));
  }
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
        text = rt::Centre(LOC.ROOM.get(), p.value_width);
        break;
      case PanelValue::kCover:
        text = rt::Centre(COV.INS_DESC.get(), p.value_width);
        break;
      case PanelValue::kOwner:
        text = rt::Centre(OWN.OWNER.get(), p.value_width);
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

void InventoryBrowse::ShowPolicyBlock() {
  rt::Window& w = *win_;
  const int attr = m_.panel_value_attr;
  POL.COVER_TYPE = ITE.COVER;
  if (!data::POLICIES.Get(data::PoliciesRecord::COVER_TYPE_K).ok()) {
    POL.Clear();
  }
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

}  // namespace

void RunInventoryBrowse(const BrowseMember& member) {
  InventoryBrowse(member).Run();
}

}  // namespace hinv::inv
