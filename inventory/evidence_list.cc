/*
 * Shows one item's evidence in a window and lets the user add, open and remove pieces by key.
 * SHOW_EVIDENCE runs an EvidenceList: Run opens the window, loads the records and then turns keys
 * into calls of Add, OpenPiece, Remove or a scroll until Esc. Changes go through the household
 * functions, and Load then reads the records again, so the screen follows the data file and not a
 * local edit. The two free functions after it work without that class: one offers to delete a
 * deleted item's records, the other makes a short text for the inventory panel.
 */
#include "inventory/evidence_list.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "data/evidence.h"
#include "household/evidence.h"
#include "runtime/base/opener.h"
#include "runtime/base/path_completion.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"
#include "runtime/storage/data_file.h"

namespace hinv::inv {

namespace {

using household::EvidencePiece;

constexpr uint8_t kListAttr = 0x1F;     // bright white on blue
constexpr uint8_t kBarAttr = 0x70;      // black on grey
constexpr uint8_t kHeadAttr = 0x1E;     // yellow on blue
constexpr uint8_t kProblemAttr = 0x1C;  // light red on blue
constexpr int kRows = 12;
constexpr int kListRow = 4;
constexpr int kWidth = 78;
constexpr int kCellWidth = 74;
constexpr int kMessageRow = 17;
constexpr int kPathWidth = 66;
constexpr int kNoteWidth = 40;

// An empty text means sound; ShowRows relies on that to show the note instead.
std::string StateText(rt::StoredState s) {
  switch (s) {
    case rt::StoredState::kMissing:
      return "MISSING";
    case rt::StoredState::kChanged:
      return "CHANGED";
    case rt::StoredState::kSound:
      break;
  }
  return "";
}

// Divisions drop the fraction, and each unit is kept up to four digits: 9999 gives "9999 B", 10000
// gives "9 KB" and 10240000 gives "9 MB". The longest results fit the nine cells of the Size
// column.
std::string SizeText(uint32_t bytes) {
  if (bytes < 10000) return std::to_string(bytes) + " B";
  if (bytes < 10000u * 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// Keeps pieces_ and states_ in step, index for index, and maps screen rows to them through
// offset_. Open has to run before the other methods, since they draw in win_.
class EvidenceList {
 public:
  EvidenceList(uint32_t ref, const std::string& description)
      : ref_(ref), description_(description) {}
  void Run();

 private:
  void Open();
  void Load();
  void ShowRows();
  void Message(const std::string& text, bool problem = false);
  void Add();
  bool AskPath();
  void OpenPiece(int n);
  void Remove(int n);
  // On the message line: the evidence cannot be changed here.
  bool RefusedReadOnly();

  uint32_t ref_;
  std::string description_;
  std::unique_ptr<rt::Window> win_;
  int list_ = 0;
  int path_field_ = 0;
  int kind_menu_ = 0;
  int note_field_ = 0;
  int confirm_ = 0;
  std::string path_;
  std::string note_;
  std::vector<EvidencePiece> pieces_;
  std::vector<rt::StoredState> states_;
  int offset_ = 0;  // pieces above the first row
};

void EvidenceList::Open() {
  rt::WindowDef def;
  def.row = 2;
  def.col = 2;
  def.height = 21;
  def.width = kWidth;
  def.attr = kListAttr;
  def.frame = rt::Frame::kDouble;
  def.help = "evidence";
  win_ = std::make_unique<rt::Window>(def);
  rt::Window& w = *win_;
  w.Text(1, 35, " Evidence ", kHeadAttr);
  w.Text(2, 3, "Ref " + std::to_string(ref_), kHeadAttr);
  w.Slot(2, 16, 35, description_, kHeadAttr);
  w.Text(3, 3,
         "Kind      Original name                 Size      Added"
         "     Note",
         kHeadAttr);
  w.Text(18, 3, "File :");
  w.Text(19, 3, "Kind :");
  w.Text(20, 3, "Note :");
  const std::string l = rt::Cp("╡");
  const std::string r = rt::Cp("╞");
  w.Text(21, 3,
         l + "F1 help" + r + l + "INS add" + r + l + "ENTER open" + r + l +
             "DEL remove" + r + l + "ESC back" + r);
  list_ = w.AddList(kListRow, 3, kRows, kCellWidth);
  w.SetBarAttr(kBarAttr);
  path_field_ = w.AddText(18, 10, rt::Picture::Text(kPathWidth),
                          rt::Bind(path_), "evidence");
  // Add stores the number of the choice, counted from 1, as the kind, so the order here has to
  // match the kinds known to data::KindName.
  kind_menu_ = w.AddMenu({{19, 10, "Photo"},
                          {19, 17, "Receipt"},
                          {19, 26, "Valuation"},
                          {19, 37, "Manual"},
                          {19, 45, "Other"}},
                         "evidence");
  note_field_ = w.AddText(20, 10, rt::Picture::Text(kNoteWidth),
                          rt::Bind(note_), "evidence");
  confirm_ = w.AddConfirm();
  // Tab is alerted so that Accept returns to AskPath in the middle of typing the path.
  w.AlertAll({rt::kRejectKey, rt::kTab});
  w.HideCursor();
}

void EvidenceList::Load() {
  pieces_.clear();
  states_.clear();
  rt::Status s = household::ItemEvidence(ref_, &pieces_);
  if (!s.ok()) Message(s.text(), true);
  // States are worked out once per load; scrolling redraws from this copy without looking at the
  // stored files again.
  for (const EvidencePiece& p : pieces_)
    states_.push_back(household::StoredStateOf(p));
  const int n = static_cast<int>(pieces_.size());
  // Pulls the page back when the list has become shorter: with offset_ 2 and 13 pieces left, 2 >
  // 1, so offset_ becomes 1 and the last row is filled again.
  if (offset_ > 0 && offset_ > n - kRows) offset_ = std::max(0, n - kRows);
  ShowRows();
}

void EvidenceList::ShowRows() {
  rt::Window& w = *win_;
  for (int k = 0; k < kRows; ++k) {
    const int row = kListRow + k;
    w.Slot(row, 3, kCellWidth, "");
    const int i = offset_ + k;
    if (i >= static_cast<int>(pieces_.size())) continue;
    const EvidencePiece& p = pieces_[i];
    w.Text(row, 3, std::string(data::KindName(p.kind)));
    w.Slot(row, 13, 29, p.original_name);
    w.Slot(row, 43, 9, SizeText(p.size));
    w.Text(row, 53, rt::FormatDate(p.date_added));
    const std::string state = StateText(states_[i]);
    if (!state.empty()) {
      w.Slot(row, 63, 14, state, kProblemAttr);
    } else {
      w.Slot(row, 63, 14, p.note);
    }
  }
  if (pieces_.empty()) w.Text(kListRow, 13, "No evidence kept for this item");
}

void EvidenceList::Message(const std::string& text, bool problem) {
  win_->Slot(kMessageRow, 3, kCellWidth, text,
             problem ? kProblemAttr : kListAttr);
}

// Returns true with a nonblank path in path_; Esc, the reject key or Enter on a blank field return
// false. Other keys that end Accept lead back to the field.
bool EvidenceList::AskPath() {
  rt::Window& w = *win_;
  w.Select(path_field_);
  for (;;) {
    const rt::AcceptResult r = w.Accept();
    if (r.key == rt::kRejectKey || r.key == rt::kEsc) return false;
    if (r.alerted && r.key == rt::kTab) {
      w.Take(path_field_);
      const std::string done = rt::CompletePath(rt::TrimRight(path_));
      if (done == rt::TrimRight(path_)) rt::Bell();
      // Typed back in, so that the cursor stands after the completed path.
      path_.clear();
      w.Display(path_field_);
      rt::TypeText(done);
      w.Select(path_field_);
      continue;
    }
    if (r.field == path_field_ && r.key == rt::kEnter) {
      if (rt::Trim(path_).empty()) return false;
      return true;
    }
    w.Select(path_field_);
  }
}

// Asks for path, kind and note in turn, and kind doubles as the go-ahead: it stays 0, or goes back
// to 0, when a step is left by another key than Enter, and nothing is stored then.
void EvidenceList::Add() {
  rt::Window& w = *win_;
  path_.clear();
  note_.clear();
  w.Display();
  Message("Type the path of the file to keep; Tab completes it");
  const bool go = AskPath();
  uint8_t kind = 0;
  if (go) {
    Message("Which kind of evidence is it?");
    w.SetChoice(kind_menu_, 1);
    w.Select(kind_menu_);
    const rt::AcceptResult r = w.Accept();
    if (r.key == rt::kEnter) kind = static_cast<uint8_t>(w.choice(kind_menu_));
  }
  if (kind != 0) {
    Message("A note of up to 40 characters, or Enter for none");
    w.Select(note_field_);
    const rt::AcceptResult r = w.Accept();
    if (r.key != rt::kEnter) kind = 0;
  }
  if (kind == 0) {
    path_.clear();
    note_.clear();
    w.Display();
    Message("Nothing added");
    return;
  }
  EvidencePiece added;
  rt::Status s = household::AddEvidence(ref_, rt::TrimRight(path_), kind,
                                        rt::TrimRight(note_), &added);
  path_.clear();
  note_.clear();
  w.Display();
  // Loaded before the result is reported, because Load may write to the message line itself and
  // the last message is the one that stays.
  Load();
  if (!s.ok()) {
    rt::Bell();
    Message(s.text(), true);
    return;
  }
  Message("Kept " + added.original_name + " as " +
          std::string(data::KindName(kind)));
  // Finds the new piece by its record pointer, not by its name. With 14 pieces and offset_ 0, a
  // new last piece has at 13, so offset_ becomes 2 and the bar goes to row 13 - 2 + 1 = 12.
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (pieces_[i].pointer != added.pointer) continue;
    // The new piece on the list's last row when it is below the page.
    const int at = static_cast<int>(i);
    if (at >= offset_ + kRows) offset_ = at - kRows + 1;
    if (at < offset_) offset_ = at;
    ShowRows();
    w.SetBar(list_, at - offset_ + 1);
  }
}

void EvidenceList::OpenPiece(int n) {
  const EvidencePiece& p = pieces_[n];
  // Checked afresh, not taken from states_, because the file may have changed since the list was
  // loaded.
  const rt::StoredState state = household::StoredStateOf(p);
  if (state != rt::StoredState::kSound) {
    // A changed file is not shown as if it were the evidence.
    rt::Bell();
    Message("The stored file of " + p.original_name + " is " +
                (state == rt::StoredState::kMissing ? "missing" : "changed") +
                "; see hinv check",
            true);
    return;
  }
  rt::Status s = rt::OpenWithOpener(household::Store().PathOf(p.stored_name));
  if (!s.ok()) {
    rt::Bell();
    Message(s.text(), true);
    return;
  }
  Message("Opened " + p.original_name + " with " + rt::OpenerProgram());
}

bool EvidenceList::RefusedReadOnly() {
  // Asked before Add or Remove starts, so that the user does not answer questions for a change
  // that would be refused.
  if (!data::EVIDENCE.read_only()) return false;
  rt::Bell();
  Message(rt::ReadOnlyRefusal().text(), true);
  return true;
}

void EvidenceList::Remove(int n) {
  rt::Window& w = *win_;
  // A copy, not a reference: Load below clears pieces_, and the name is still needed for the last
  // message.
  const EvidencePiece p = pieces_[n];
  Message("Press ENTER to remove " + p.original_name +
          " from this item, any other key keeps it");
  w.Select(confirm_);
  const rt::AcceptResult r = w.Accept();
  if (r.key != rt::kEnter) {
    Message("Kept " + p.original_name);
    return;
  }
  rt::Status s = household::RemoveEvidence(p.pointer);
  Load();
  if (!s.ok()) {
    rt::Bell();
    Message(s.text(), true);
    return;
  }
  Message("Removed " + p.original_name);
}

void EvidenceList::Run() {
  Open();
  Load();
  rt::Window& w = *win_;
  // Written after Load, so that it replaces a message from there. With no reference Ins does
  // nothing, as evidence is kept by item reference.
  if (ref_ == 0) Message("Save the item first: it has no reference yet", true);
  for (;;) {
    w.Select(list_);
    const rt::AcceptResult r = w.Accept();
    // The bar counts from 1: offset_ 2 and bar 12 give index 13, the fourteenth piece. on_piece
    // keeps a bar on an empty row from indexing past the end.
    const int n = offset_ + w.bar(list_) - 1;
    const bool on_piece = n >= 0 && n < static_cast<int>(pieces_.size());
    switch (r.key) {
      case rt::kRejectKey:
      case rt::kEsc:
        return;
      case rt::kIns:
        if (ref_ != 0 && !RefusedReadOnly()) Add();
        break;
      case rt::kEnter:
        if (on_piece) OpenPiece(n);
        break;
      case rt::kDel:
        if (on_piece && !RefusedReadOnly()) Remove(n);
        break;
      case rt::kDown:  // at the bottom row: the list scrolls
        if (offset_ + kRows < static_cast<int>(pieces_.size())) {
          ++offset_;
          ShowRows();
        }
        break;
      case rt::kUp:  // at the top row
        if (offset_ > 0) {
          --offset_;
          ShowRows();
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

void SHOW_EVIDENCE(uint32_t item_ref, const std::string& description) {
  EvidenceList(item_ref, description).Run();
}

// Does nothing, without a message, when the reference is 0, the read fails or there is no
// evidence.
void ASK_DELETE_EVIDENCE(uint32_t item_ref) {
  std::vector<EvidencePiece> pieces;
  if (item_ref == 0 || !household::ItemEvidence(item_ref, &pieces).ok() ||
      pieces.empty())
    return;
  rt::WindowDef def;
  def.height = 5;
  def.width = 50;
  def.attr = 0x4F;  // bright white on red
  def.frame = rt::Frame::kDouble;
  def.help = "evidence";
  rt::Window w(def);
  const int n = static_cast<int>(pieces.size());
  w.Text(2, 3,
         "The item had " + std::to_string(n) + " piece" + (n == 1 ? "" : "s") +
             " of evidence.");
  w.Text(3, 3, "Delete the evidence records too? (Y/N)");
  const int confirm = w.AddConfirm();
  w.Select(confirm);
  const rt::AcceptResult r = w.Accept();
  if (r.key != 'y' && r.key != 'Y') return;
  rt::Status s = household::RemoveItemEvidence(item_ref);
  if (!s.ok()) {
    rt::Bell();
    w.Slot(4, 3, 46, s.text());
    // Waits for a key, so that the error can be read before the window goes.
    w.Select(confirm);
    w.Accept();
  }
}

std::string EvidencePanelText(uint32_t item_ref) {
  if (item_ref == 0 || !data::EVIDENCE.is_open()) return "";
  std::vector<EvidencePiece> pieces;
  // A failed read gives a blank, not "No evidence", which would state a result that was never
  // read.
  if (!household::ItemEvidence(item_ref, &pieces).ok()) return "";
  const household::EvidenceSummary sum = household::Summarise(pieces);
  if (sum.pieces == 0) return "No evidence";
  std::string text =
      std::to_string(sum.pieces) + (sum.pieces == 1 ? " piece" : " pieces");
  if (sum.receipt) text += " Receipt";
  return text;
}

}  // namespace hinv::inv
