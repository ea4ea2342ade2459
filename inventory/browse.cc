/*
 * Runs one inventory list, from opening its window to the key that leaves it. An ungrouped list is
 * totalled and paged before the first key; a grouped one first has its group picked and is counted
 * when the first stop is passed. The pager reads records through the shared ITE buffer and keeps
 * them as page entries, which ShowPage draws before clearing ITE. ReadHighlighted then brings the
 * item under the bar back into ITE, so it has to follow a page change wherever the item's details
 * are needed.
 */
#include "inventory/browse.h"

#include "data/files.h"
#include "data/globals.h"
#include "household/damaged.h"
#include "household/items.h"
#include "inventory/browse_engine.h"
#include "reference/list_keys.h"
#include "runtime/screen/keys.h"

namespace hinv::inv {

// Adding half the count before dividing rounds to the nearest penny: 5 over 2 gives (5 + 1) / 2 =
// 3. Division cuts toward zero, so a negative total is rounded on its magnitude and -5 over 2
// gives -3.
int64_t AveragePence(int64_t total_pence, int64_t count) {
  if (count <= 0) return 0;
  if (total_pence >= 0) return (total_pence + count / 2) / count;
  return -((-total_pence + count / 2) / count);
}

// Multiplying first keeps the fraction until the division: 2 of 3 gives 200 / 3 = 66, where 2 / 3
// would already be 0.
int64_t PercentOf(int64_t count, int64_t total) {
  if (total <= 0) return 0;
  return count * 100 / total;
}

bool UnderInsured(int64_t total_pence, int64_t sum_insured_pence) {
  // The sign of (total - sum) * sum, without the product that could pass
  // 64 bits.
  int64_t excess = total_pence - sum_insured_pence;
  // A sum insured of 0, or one met exactly, does not count as under-insured.
  if (excess == 0 || sum_insured_pence == 0) return false;
  return (excess > 0) == (sum_insured_pence > 0);
}
namespace internal {

using data::COV;
using data::G;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;

InventoryBrowse::InventoryBrowse(const BrowseMember& m)
    : m_(m),
      pager_(
          &data::ITEM, order_key(), kPageRows, [this] { return MakeEntry(); },
          [this](const PageEntry& e) { SetKeyFields(e); },
          grouped() ? ref::PagerScope{[this] { return ItemGroup() == group_; },
                                      [this] { SetItemGroup(group_); }}
                    : ref::PagerScope{},
          [](uint32_t slot) {
            // A damaged record has no readable fields, so its row carries a fixed text, no value
            // and the slot number as its pointer.
            return PageEntry{household::kDamagedRow, 0, 0, slot, true};
          }) {}

PageEntry InventoryBrowse::MakeEntry() const {
  return {ITE.ITEM.get(), ITE.VALUE.get(), ItemGroup(), data::ITEM.Pointer()};
}

void InventoryBrowse::SetKeyFields(const PageEntry& e) {
  ITE.ITEM = e.description;
  if (grouped()) SetItemGroup(e.group);
}

void InventoryBrowse::Run() {
  saved_mode_ = G.ACTION;
  OpenWindow();
  if (grouped() && !PickGroup()) {
    G.ACTION = data::kMaintain;
    return;
  }
  total_ = 0;
  count_ = 0;
  bar_ = 1;
  records_ = true;
  if (!grouped()) {
    OpenWaitWindow();
    TotalsPass();
    pager_.Clear();
    FirstPage();  // closes the wait window
  }
  MainCycle();
  pager_.Clear();
}

void InventoryBrowse::MainCycle() {
  for (;;) {
    // The mode is put back on each round because adding, changing and deleting items overwrite
    // G.ACTION.
    G.ACTION = saved_mode_;
    // Page builds clear ITE, and with it the group, which is therefore set again before the
    // refresh.
    if (grouped()) SetItemGroup(group_);
    Refresh();
    win_->SetBar(list_, bar_);
    const rt::AcceptResult r = win_->Accept();
    if (r.key == rt::kRejectKey) return;
    if (r.alerted && r.field != list_) continue;
    if (r.field == stop1_) {
      if (r.key == rt::kEsc || !records_) return;
      FirstStop();
    } else if (r.field == stop2_) {
      SecondStop(r.key);
    } else {
      ListKey(r.key);
    }
  }
}

// Passing the first stop: the grouped members count their group and build
// their first page on the first pass only.
void InventoryBrowse::FirstStop() {
  if (grouped() && !first_pass_done_) {
    TotalsPass();
    pager_.Clear();
    FirstPage();
  }
  first_pass_done_ = true;
  win_->Select(stop2_);
}

// The second stop starts the locator, or on Esc goes back to the first.
void InventoryBrowse::SecondStop(int key) {
  locator_.clear();
  if (key == rt::kEsc) {
    win_->Select(stop1_);
    ShowLocator();
    win_->HideCursor();
  } else {
    win_->Select(list_);
    win_->ShowCursor(kLocatorRow, kListCol);
  }
}

bool InventoryBrowse::PickGroup() {
  if (m_.policy_block) POL.Clear();
  if (!m_.picker(ref::BrowseMode::kLookUp)) return false;
  // The group comes from the reference record the picker has just chosen, so it must be read
  // before anything else moves that file.
  group_ = household::RecordId(m_.group);
  SetItemGroup(group_);
  return true;
}

// A walk that stops on a failed read leaves the totals of the items read
// before it, and says so.
void InventoryBrowse::TotalsPass() {
  household::Totals t;
  const rt::Status s = household::TotalOf(m_.group, group_, &t);
  if (!s.ok()) ref::ShowRefusal(s.text());
  total_ = t.pence;
  count_ = t.count;
}

void InventoryBrowse::FirstPage() {
  pager_.FirstPage();
  bar_ = 1;
  wait_.reset();
  win_->Blank(kListRow, kListCol, kPageRows, kBarWidth);
  ShowPage();
  ReadHighlighted();
}

void InventoryBrowse::LastPage() {
  win_->Blank(kListRow, kListCol, kPageRows, kBarWidth);
  pager_.LastPage();
  ShowPage();
}

void InventoryBrowse::NextPage() {
  if (!pager_.NextPage()) return LastPage();
  ShowPage();
}

void InventoryBrowse::PreviousPage() {
  pager_.PreviousPage();
  ShowPage();
}

void InventoryBrowse::SamePage() {
  if (!pager_.RestartAtTop()) pager_.Clear();
  NextPage();
}

void InventoryBrowse::PageAtWanted() {
  if (!pager_.Find(&wanted_)) return LastPage();
  ShowPage();
}

void InventoryBrowse::ShowRow(int row, const PageEntry& e) {
  const int screen_row = kListRow + row - 1;
  win_->Slot(screen_row, kListCol, kBarWidth, "");
  win_->Slot(screen_row, kListCol, kDescWidth, e.description);
  if (e.damaged) return;  // no value to show
  win_->Text(screen_row, kValueCol,
             rt::Format(rt::Picture::Number("###,##0.00"), e.value));
}

void InventoryBrowse::ShowPage() {
  const int n = pager_.count();
  for (int k = 1; k <= kPageRows; ++k) {
    if (k > n) {
      win_->Blank(kListRow + k - 1, kListCol, 1, kBarWidth);
      continue;
    }
    const PageEntry& e = pager_.at(k);
    ShowRow(k, e);
    // After an add or change, wanted_ names the written record and its row gets the bar. RunForm
    // has already taken off the old value: with a total of 10000 pence, changing an item from 500
    // to 800 gives 9500 there and 10300 here. An item that is not on the built page is not added
    // back.
    if (wanted_ != 0 && e.pointer == wanted_) {
      bar_ = k;
      if (count_wanted_) {
        total_ += e.value;
        ++count_;
      }
    }
  }
  // Both marks serve one page build; left set, they would count the item again on the next.
  wanted_ = 0;
  count_wanted_ = false;
  ClampBar();
  ITE.Clear();
}

void InventoryBrowse::ClampBar() {
  // The upper bound is at least 1, since std::clamp needs its bounds in order; an empty list thus
  // keeps the bar at 1.
  bar_ = std::clamp(bar_, 1, std::max(1, pager_.count()));
}

void InventoryBrowse::ReadHighlighted() {
  ClampBar();
  if (pager_.count() == 0) {
    ITE.Clear();
    read_ok_ = false;
    return;
  }
  const PageEntry e = pager_.at(bar_);
  read_ok_ = data::ITEM.GetAt(e.pointer).ok();
  // A record that cannot be read shows an empty panel, never the details
  // of the item read before it.
  if (!read_ok_) ITE.Clear();
}

}  // namespace internal

void RunInventoryBrowse(const BrowseMember& member) {
  internal::InventoryBrowse(member).Run();
}

}  // namespace hinv::inv
