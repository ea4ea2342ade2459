/*
 * Turns the keys pressed on a browse's list into that browse's own actions, keeps the text of its
 * locator, and shows the red refusal window. RunListKey only dispatches and says whether anything
 * was done. EditLocator changes the caller's string, and LocatorKeyWaits lets the caller put off a
 * search while more locator keys are queued.
 */
#include "reference/list_keys.h"

#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"
#include "runtime/storage/data_file.h"

namespace hinv::ref {

namespace {

// Calling an empty std::function throws, so an action the browse left unset is reported as not
// handled instead.
bool Run(const std::function<void()>& action) {
  if (!action) return false;
  action();
  return true;
}

}  // namespace

bool RunListKey(int key, const ListActions& a) {
  switch (key) {
    case rt::kIns:
      return Run(a.add);
    case rt::kEnter:
    case rt::kAcceptKey:
      // Tested here rather than through Run because change takes the key, which lets the browse
      // tell Enter from the accept key.
      if (!a.change) return false;
      a.change(key);
      return true;
    case rt::kDel:
      return Run(a.remove);
    case rt::kEvidenceKey:
      return Run(a.evidence);
    case rt::kDown:
      return Run(a.down);
    case rt::kUp:
      return Run(a.up);
    case rt::kHome:
      return Run(a.home);
    case rt::kEnd:
      return Run(a.end);
    case rt::kPgDn:
      return Run(a.next_page);
    case rt::kPgUp:
      return Run(a.previous_page);
    case rt::kCtrlPgDn:
      return Run(a.last_page);
    case rt::kCtrlPgUp:
      return Run(a.first_page);
    default:
      return false;
  }
}

bool EditLocator(int key, int width, std::string* text) {
  if (rt::IsPrintable(key)) {
    // A full locator still returns true, so the dropped character counts as handled.
    if (static_cast<int>(text->size()) < width) {
      text->push_back(static_cast<char>(key));
    }
    return true;
  }
  if (key == rt::kBackspace) {
    if (!text->empty()) text->pop_back();
    return true;
  }
  text->clear();
  return false;
}

bool LocatorKeyWaits() {
  const int next = rt::PeekKey();
  return rt::IsPrintable(next) || next == rt::kBackspace;
}

void ShowRefusal(const std::string& message) {
  // The whole reason within the screen's width: a long path is shortened.
  const std::string text = rt::FitMessage(message, rt::kScreenCols - 4);
  rt::Bell();
  rt::WindowDef def;
  def.height = 4;
  def.width = static_cast<int>(text.size()) + 4;
  def.attr = 0x4F;
  def.frame = rt::Frame::kDouble;
  rt::Window w(def);
  w.Text(2, 3, text);
  w.Text(3, 3, "Press a key");
  w.AddConfirm();
  w.Accept();
}

bool RefusedReadOnly(const rt::DataFile& file) {
  if (!file.read_only()) return false;
  ShowRefusal(rt::ReadOnlyRefusal().text());
  return true;
}

}  // namespace hinv::ref
