// The keys on the list of the inventory browse.
#include <algorithm>
#include <functional>

#include "data/files.h"
#include "data/globals.h"
#include "household/evidence.h"
#include "household/items.h"
#include "inventory/browse_engine.h"
#include "inventory/evidence_list.h"
#include "inventory/item_form.h"
#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"

namespace hinv::inv::internal {

using data::G;
using data::ITE;

void InventoryBrowse::ListKey(int key) {
  if (pager_.count() == 0) {
    // A list that could not be read (the pager said why) is not an empty
    // one: a key reads it again, Esc leaves it, no first item is offered.
    if (!pager_.failed()) {
      AddFirstItem();
    } else if (key == rt::kEsc) {
      win_->Select(stop2_);
    } else {
      FirstPage();
    }
    return;
  }
  if (!Locator(key)) {
    win_->Select(list_);
    return;
  }
  ReadHighlighted();
  ref::RunListKey(key, Actions());
  win_->Select(key == rt::kEsc ? stop2_ : list_);
}

// Every move of the bar or the page shows the newly highlighted item.
ref::ListActions InventoryBrowse::Actions() {
  auto then_read = [this](std::function<void()> move) {
    return [this, move] {
      move();
      ReadHighlighted();
    };
  };
  ref::ListActions a;
  a.add = [this] { Insert(); };
  a.change = [this](int) { Change(); };
  a.remove = [this] { Remove(); };
  a.evidence = [this] {
    if (read_ok_)
      SHOW_EVIDENCE(household::CurrentItemRef(), rt::TrimRight(ITE.ITEM.get()));
  };
  a.down = then_read([this] { Down(); });
  a.up = then_read([this] { Up(); });
  a.home = then_read([this] { bar_ = 1; });
  a.end = then_read([this] { bar_ = pager_.count(); });
  a.next_page = then_read([this] {
    pager_.SetNext();
    NextPage();
  });
  a.previous_page = then_read([this] {
    pager_.SetPrevious();
    PreviousPage();
  });
  a.last_page = then_read([this] {
    LastPage();
    bar_ = pager_.count();
  });
  a.first_page = then_read([this] {
    FirstPage();
    bar_ = 1;
  });
  return a;
}

void InventoryBrowse::AddFirstItem() {
  if (ref::RefusedReadOnly(data::ITEM)) {
    records_ = false;
    win_->Select(stop1_);
    return;
  }
  ITE.Clear();
  G.ACTION = data::kAdd;
  household::NoCurrentRecord(data::ITEM);
  if (grouped()) SetItemGroup(group_);
  count_wanted_ = ItemForm();
  wanted_ = data::ITEM.Pointer();
  FirstPage();
  if (pager_.count() == 0) {
    records_ = false;
    win_->Select(stop1_);
  } else {
    win_->Select(list_);
  }
}

// Returns false when typing goes on (a locator key followed by another one
// waiting in the keyboard buffer), so that nothing more is done for this
// key. Any other key is always acted on, whatever waits after it.
bool InventoryBrowse::Locator(int key) {
  const bool locator_key = ref::EditLocator(key, kLocatorWidth, &locator_);
  ShowLocator();
  win_->ShowCursor(kLocatorRow, kListCol + static_cast<int>(locator_.size()));
  if (locator_key && ref::LocatorKeyWaits()) return false;
  if (!locator_.empty()) Search();
  return true;
}

void InventoryBrowse::Search() {
  ITE.ITEM = locator_;
  if (grouped()) SetItemGroup(group_);
  const uint32_t found = pager_.FirstAtOrLast();
  if (found == 0) return;
  wanted_ = found;
  PageAtWanted();
}

void InventoryBrowse::Insert() {
  if (ref::RefusedReadOnly(data::ITEM)) return;
  ITE.Clear();
  G.ACTION = data::kAdd;
  household::NoCurrentRecord(data::ITEM);
  if (grouped()) SetItemGroup(group_);
  if (!ItemForm()) {
    ReadHighlighted();  // the panel goes back to the highlighted item
    return;
  }
  wanted_ = data::ITEM.Pointer();
  count_wanted_ = true;
  PageAtWanted();
  ReadHighlighted();
}

// Calls the item form on the highlighted item; true when it wrote. The
// totals then leave the item out: the page build that follows counts it
// again with its new value, unless it was deleted.
bool InventoryBrowse::RunForm(uint8_t mode) {
  G.ACTION = mode;
  old_value_ = ITE.VALUE;
  if (!ItemForm()) {
    ReadHighlighted();  // the panel goes back to the highlighted item
    return false;
  }
  total_ -= old_value_;
  --count_;
  return true;
}

void InventoryBrowse::Change() {
  // A damaged record cannot be changed: the list stays as it is.
  if (pager_.count() > 0 && pager_.at(bar_).damaged) return;
  if (read_ok_) {
    if (ref::RefusedReadOnly(data::ITEM)) return;
    if (!RunForm(data::kChange)) return;
    count_wanted_ = true;
  } else if (!data::ITEM.GetAt(data::ITEM.Pointer()).ok()) {
    // The page is built at the item file's current record, whose key value
    // the buffer must hold; with none, at the start of the scope.
    ITE.Clear();
    if (grouped()) SetItemGroup(group_);
  }
  wanted_ = data::ITEM.Pointer();
  PageAtWanted();
  ReadHighlighted();
}

void InventoryBrowse::Remove() {
  if (!read_ok_ || ref::RefusedReadOnly(data::ITEM)) return;
  if (!RunForm(data::kDelete)) return;
  const int keep = bar_;
  SamePage();
  bar_ = keep;
  ReadHighlighted();
}

void InventoryBrowse::Down() {
  const int n = pager_.count();
  if (bar_ < n) {
    ++bar_;
    return;
  }
  if (n < kPageRows) return;
  pager_.SetNext();
  if (pager_.FillNext()) {
    win_->Scroll(kListRow, kListCol, kPageRows, kBarWidth, 1);
    ShowRow(kPageRows, pager_.at(kPageRows));
  }
}

void InventoryBrowse::Up() {
  if (bar_ > 1) {
    --bar_;
    return;
  }
  pager_.SetPrevious();
  if (pager_.FillPrevious()) {
    win_->Scroll(kListRow, kListCol, kPageRows, kBarWidth, -1);
    ShowRow(1, pager_.at(1));
  }
}
}  // namespace hinv::inv::internal
