// The keys on the list of the inventory browse.
#include <algorithm>

#include "data/files.h"
#include "data/globals.h"
#include "inventory/browse_engine.h"
#include "inventory/item_form.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"

namespace hinv::inv::internal {

using data::G;
using data::ITE;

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

// Returns false when typing goes on (a locator key followed by another one
// waiting in the keyboard buffer), so that nothing more is done for this
// key. Any other key is always acted on, whatever waits after it.
bool InventoryBrowse::Locator(int key) {
  const bool locator_key = rt::IsPrintable(key) || key == rt::kBackspace;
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
  if (locator_key && (rt::IsPrintable(next) || next == rt::kBackspace)) {
    return false;
  }
  if (!locator_.empty()) Search();
  return true;
}

void InventoryBrowse::Search() {
  ITE.ITEM = locator_;
  if (grouped()) SetItemGroup(group_);
  data::ITEM.SetAt(order_key());
  rt::Status s = data::ITEM.Next();
  if (!s.ok()) {
    data::ITEM.SetEnd(order_key());
    s = data::ITEM.Previous();
  }
  if (!s.ok()) return;
  wanted_ = data::ITEM.Pointer();
  data::ITEM.SetAt(order_key(), wanted_);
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
}  // namespace hinv::inv::internal
