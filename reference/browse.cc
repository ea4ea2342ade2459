#include "reference/browse.h"

#include <algorithm>
#include <cstdint>

#include "data/globals.h"
#include "household/damaged.h"
#include "household/items.h"
#include "household/references.h"
#include "reference/key_pager.h"
#include "reference/list_keys.h"
#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"

namespace hinv::ref {

using data::G;

namespace {

// One row of the page table: the shown values, the order key's value and
// the record it came from.
struct Entry {
  std::string key;
  std::vector<std::string> columns;
  uint32_t pointer = 0;
  bool damaged = false;  // a damaged record's row: pointer is its slot
};

class Browse {
 public:
  explicit Browse(const BrowseDef& def)
      : d_(def),
        window_(def.window),
        pager_(
            def.file, def.order_key, def.rows, [this] { return MakeEntry(); },
            [this](const Entry& e) { d_.order_field->set(e.key); }, {},
            [](uint32_t slot) {
              Entry e;
              e.pointer = slot;
              e.damaged = true;
              return e;
            }) {}
  // True when a record was chosen.
  bool Run();

 private:
  rt::DataFile& file() { return *d_.file; }
  int count() const { return pager_.count(); }
  bool picking() const { return saved_ == data::kPick; }
  bool choosing() const {
    return saved_ == data::kLookUp || saved_ == data::kPick;
  }

  void Open();
  void DrawMode();
  void Leave() { leave_ = true; }
  void Stop(int field, int key);
  void ListKey(int key);
  void Locate();
  ListActions Actions();

  // Reading and preparing records.
  bool ReadHighlighted();
  bool PrepareAdd();
  void Add();
  void ChangeOrChoose(int key);
  void Remove();
  void OfferFirstRecord();

  // Page routines.
  Entry MakeEntry();
  void BlankArea();
  void ShowRow(int row, const Entry& e);
  void ShowTable();
  void FirstPage();
  void LastPage();
  void NextPage();
  void PreviousPage();
  void Find();
  void SamePage();
  void ScrollForward();
  void ScrollBack();

  const BrowseDef& d_;
  rt::Window window_;
  KeyPager<Entry> pager_;
  uint8_t saved_ = 0;
  int list_ = 0;
  int bar_ = 1;
  bool records_ = true;
  std::string locator_;
  uint32_t wanted_ = 0;
  bool leave_ = false;
  bool chosen_ = false;
};

void Browse::Open() {
  for (const BrowseText& t : d_.texts) window_.Utf8(t.row, t.col, t.utf8);
  window_.HideCursor();
  window_.AddStop();
  window_.AddStop();
  list_ = window_.AddList(d_.list_row, d_.bar_col, d_.rows, d_.bar_width);
}

bool Browse::Run() {
  saved_ = G.ACTION;
  Open();
  bar_ = 1;
  records_ = true;
  if (choosing()) {
    // Open at the caller's record, or near the key value in the buffer.
    wanted_ = file().Pointer();
    if (wanted_ != 0 && !file().GetAt(wanted_).ok()) wanted_ = 0;
    // As the locator does: past the last key value, the last record.
    if (wanted_ == 0) wanted_ = pager_.FirstAtOrLast();
    if (!pager_.failed()) Find();
  } else {
    FirstPage();
  }
  while (!leave_) {
    G.ACTION = saved_;
    DrawMode();
    if (window_.current() == list_ && count() == 0) {
      // A list that could not be read (the pager said why) is not an empty
      // file: no first record is offered, the browse ends.
      if (pager_.failed()) {
        Leave();
        continue;
      }
      OfferFirstRecord();
      continue;
    }
    window_.ClearAlerts();
    window_.AlertAll({rt::kAcceptKey, rt::kRejectKey, rt::kUp, rt::kDown});
    if (window_.current() == list_) window_.SetBar(list_, bar_);
    const rt::AcceptResult r = window_.Accept();
    if (r.key == rt::kRejectKey) {
      Leave();
    } else if (r.field == list_) {
      ListKey(r.key);
    } else {
      Stop(r.field, r.key);
    }
  }
  if (!chosen_) G.ACTION = saved_;
  pager_.Clear();
  return chosen_;
}

void Browse::DrawMode() {
  if (d_.prompt_row > 0) {
    window_.Slot(d_.prompt_row, d_.prompt_col, 14,
                 picking() ? "Select from:" : "INS:add DELete");
  }
  if (d_.word_row > 0) {
    const bool select =
        saved_ == data::kLookUp || (picking() && d_.select_word_in_pick);
    window_.Slot(d_.word_row, d_.word_col, 6,
                 select ? d_.select_word : d_.change_word);
  }
}

// The two invisible stops before the list: Esc (or nothing to show) leaves,
// anything else starts the list with an empty locator.
void Browse::Stop(int field, int key) {
  if (key == rt::kEsc || !records_) {
    window_.Blank(d_.locator_row, d_.locator_col, 1, d_.locator_width);
    window_.HideCursor();
    return Leave();
  }
  if (field == 1) {
    window_.Select(2);
    return;
  }
  window_.Select(list_);
  locator_.clear();
  window_.ShowCursor(d_.locator_row, d_.locator_col);
}

void Browse::ListKey(int key) {
  // Up and Down inside the page only move the bar.
  if (key == rt::kDown && bar_ < count()) {
    ++bar_;
    return;
  }
  if (key == rt::kUp && bar_ > 1) {
    --bar_;
    return;
  }
  const bool locator_key = EditLocator(key, d_.locator_width, &locator_);
  window_.Slot(d_.locator_row, d_.locator_col, d_.locator_width, locator_);
  window_.ShowCursor(d_.locator_row,
                     d_.locator_col + static_cast<int>(locator_.size()));
  d_.order_field->set(locator_);

  if (key == rt::kEsc) return Leave();
  window_.Select(list_);
  if (locator_key) {
    // Typing ahead: only the last of a run of locator keys repositions.
    if (LocatorKeyWaits()) return;
    if (!locator_.empty()) Locate();
    return;
  }
  RunListKey(key, Actions());
  if (!leave_) window_.Select(list_);
}

// The list from the first record not below the locator text, or the last
// page when the text is beyond every record.
void Browse::Locate() {
  const uint32_t found = pager_.FirstAtOrLast();
  if (found == 0) return;
  wanted_ = found;
  Find();
}

ListActions Browse::Actions() {
  ListActions a;
  if (!picking()) {
    a.add = [this] { Add(); };
    a.remove = [this] { Remove(); };
  }
  a.change = [this](int key) { ChangeOrChoose(key); };
  a.down = [this] { ScrollForward(); };
  a.up = [this] { ScrollBack(); };
  a.next_page = [this] {
    pager_.SetNext();
    NextPage();
  };
  a.previous_page = [this] {
    pager_.SetPrevious();
    PreviousPage();
  };
  a.last_page = [this] {
    LastPage();
    bar_ = std::max(1, count());
  };
  a.first_page = [this] {
    FirstPage();
    bar_ = 1;
  };
  return a;
}

bool Browse::ReadHighlighted() {
  if (bar_ < 1 || bar_ > count()) return false;
  return file().GetAt(pager_.at(bar_).pointer).ok();
}

// The buffer cleared for a new record, with its identifier; false when no
// identifier is left.
bool Browse::PrepareAdd() {
  if (RefusedReadOnly(file())) return false;
  file().buffer().Clear();
  G.ACTION = data::kAdd;
  household::NoCurrentRecord(file());
  // A file with identifiers gives the new record its next free one.
  const household::NumberedFile* numbered = household::NumberedFileOf(file());
  uint8_t number = 0;
  if (numbered != nullptr) {
    const rt::Status s = household::NextId(file(), &number);
    if (!s.ok()) {
      G.ACTION = saved_;
      ShowRefusal(s.text());
      return false;
    }
    // Finding the number read records; a new one has no current record.
    household::NoCurrentRecord(file());
  }
  file().buffer().Clear();
  if (numbered != nullptr) numbered->id_field->set(number);
  return true;
}

void Browse::Add() {
  if (!PrepareAdd()) return;
  if (d_.form()) {
    wanted_ = file().Pointer();
    Find();
  }
}

void Browse::ChangeOrChoose(int key) {
  // A damaged record can be neither changed nor chosen: the list stays.
  if (bar_ >= 1 && bar_ <= count() && pager_.at(bar_).damaged) return;
  const bool read = ReadHighlighted();
  if (key == rt::kEnter && choosing()) {
    if (read) {
      G.ACTION = 0;
      chosen_ = true;
      return Leave();
    }
  } else if (read) {
    if (RefusedReadOnly(file())) return;
    G.ACTION = data::kChange;
    if (!d_.form()) return;
  }
  // Follow the record to its place in key order.
  wanted_ = file().Pointer();
  Find();
}

void Browse::Remove() {
  if (!ReadHighlighted() || RefusedReadOnly(file())) return;
  G.ACTION = data::kDelete;
  if (!d_.form()) return;
  const int row = bar_;
  SamePage();
  bar_ = std::clamp(row, 1, std::max(1, count()));
}

// An empty file offers to add its first record at once, in every mode.
void Browse::OfferFirstRecord() {
  if (PrepareAdd()) d_.form();
  wanted_ = file().Pointer();
  FirstPage();
  if (count() == 0) {
    records_ = false;
    return Leave();
  }
  window_.Select(list_);
}

Entry Browse::MakeEntry() {
  Entry e;
  e.key = d_.order_field->get();
  e.pointer = file().Pointer();
  for (const BrowseColumn& c : d_.columns) e.columns.push_back(c.text());
  return e;
}

void Browse::BlankArea() {
  window_.Blank(d_.list_row, d_.bar_col, d_.rows, d_.bar_width);
}

void Browse::ShowRow(int row, const Entry& e) {
  if (e.damaged) {
    // Across the row, from the first column: it has no values to show.
    const int col = d_.columns.empty() ? d_.bar_col : d_.columns[0].col;
    window_.Blank(d_.list_row + row - 1, d_.bar_col, 1, d_.bar_width);
    window_.Slot(d_.list_row + row - 1, col, d_.bar_col + d_.bar_width - col,
                 household::kDamagedRow);
    return;
  }
  for (size_t i = 0; i < d_.columns.size(); ++i) {
    const BrowseColumn& c = d_.columns[i];
    window_.Slot(d_.list_row + row - 1, c.col, c.width, e.columns[i]);
  }
}

void Browse::ShowTable() {
  int row = bar_;
  for (int k = 1; k <= count(); ++k) {
    const Entry& e = pager_.at(k);
    ShowRow(k, e);
    if (wanted_ != 0 && e.pointer == wanted_) row = k;
  }
  bar_ = std::clamp(row, 1, std::max(1, count()));
  wanted_ = 0;
  file().buffer().Clear();
}

void Browse::FirstPage() {
  BlankArea();
  pager_.FirstPage();
  bar_ = 1;
  ShowTable();
}

void Browse::LastPage() {
  const int row = bar_;
  BlankArea();
  pager_.LastPage();
  bar_ = row;
  ShowTable();
}

void Browse::NextPage() {
  if (!pager_.NextPage()) return LastPage();
  ShowTable();
}

void Browse::PreviousPage() {
  pager_.PreviousPage();
  ShowTable();
}

void Browse::Find() {
  if (!pager_.Find(&wanted_)) return LastPage();
  ShowTable();
}

void Browse::SamePage() {
  if (!pager_.RestartAtTop()) return FirstPage();
  NextPage();
}

void Browse::ScrollForward() {
  const bool full = pager_.full();
  pager_.SetNext();
  if (!pager_.FillNext()) return;
  if (full) {
    window_.Scroll(d_.list_row, d_.bar_col, d_.rows, d_.bar_width, 1);
    ShowRow(count(), pager_.at(count()));
  } else {
    for (int k = 1; k <= count(); ++k) ShowRow(k, pager_.at(k));
    bar_ = count();
  }
  file().buffer().Clear();
}

void Browse::ScrollBack() {
  const bool full = pager_.full();
  pager_.SetPrevious();
  if (!pager_.FillPrevious()) return;
  if (full) {
    window_.Scroll(d_.list_row, d_.bar_col, d_.rows, d_.bar_width, -1);
  } else {
    for (int k = 2; k <= count(); ++k) ShowRow(k, pager_.at(k));
  }
  ShowRow(1, pager_.at(1));
  bar_ = 1;
  file().buffer().Clear();
}

}  // namespace

namespace {

uint8_t ActionOf(BrowseMode mode) {
  switch (mode) {
    case BrowseMode::kLookUp:
      return data::kLookUp;
    case BrowseMode::kPick:
      return data::kPick;
    case BrowseMode::kMaintain:
      break;
  }
  return data::kMaintain;
}

}  // namespace

bool RunBrowse(const BrowseDef& def, BrowseMode mode) {
  const uint8_t caller = G.ACTION;
  G.ACTION = ActionOf(mode);
  const bool chosen = Browse(def).Run();
  G.ACTION = caller;
  return chosen;
}

void RunBrowseProcedure(const BrowseDef& def) {
  const BrowseMode mode = G.ACTION == data::kLookUp ? BrowseMode::kLookUp
                          : G.ACTION == data::kPick ? BrowseMode::kPick
                                                    : BrowseMode::kMaintain;
  if (RunBrowse(def, mode)) G.ACTION = 0;
}

}  // namespace hinv::ref
