/*
 * Drives an update form as a loop over numbered stops. A pass waits for a key or, during an accept
 * run, takes the current stop with key 0; a completed stop goes to one dispatcher, which runs its
 * check, writes the record or handles the confirmation. Steps steer input by selecting a field in
 * the window, which the next pass picks up. Stops must be added in field order, since the field
 * number less one indexes their list. G.MESSAGE and G.ACTION are shared with the checks and hooks.
 */
#include "reference/form.h"

#include <utility>

#include "data/globals.h"
#include "household/items.h"
#include "runtime/base/values.h"
#include "runtime/screen/calendar.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/stop.h"
#include "runtime/storage/data_file.h"

namespace hinv::ref {

using data::G;

namespace {

constexpr int kMessageWidth = 30;

enum class StopKind { kFirst, kEntry, kDate, kWrite, kConfirm };

struct Stop {
  StopKind kind;
  StopCheck check;
  rt::NumVar date;  // kDate: the field's variable
};

bool IsTypingKey(int key) {
  return key == rt::kDateKey || key == rt::kTimeKey || key == rt::kDateTimeKey;
}

// Any key other than the date or time key falls through to the combined text, so test the key with
// IsTypingKey() first.
std::string TypedText(int key) {
  const std::string date = rt::FormatDate(rt::Today());
  const std::string time = rt::FormatTime(rt::Clock());
  if (key == rt::kDateKey) return date;
  if (key == rt::kTimeKey) return time;
  return date + " " + time;
}

}  // namespace

std::string CentreMessage(const std::string& text) {
  return rt::Centre(text, kMessageWidth);
}

class Form::Impl {
 public:
  Impl(const rt::WindowDef& def, rt::DataFile* file)
      : window(def), file(file) {}

  void Run();

  rt::Window window;
  rt::DataFile* file;
  int message_row = 0;
  int message_col = 0;
  std::function<void()> refresh;
  std::vector<Stop> stops;  // index = field number - 1
  int duplicate_field = 0;
  int first_entry = 0;
  int write_field = 0;
  int confirm_field = 0;
  std::function<rt::Status(int)> write;
  std::function<void()> after_write;
  std::vector<std::pair<int, std::function<void()>>> key_actions;
  std::string delete_message;
  bool running = false;
  bool done = false;
  bool written = false;
  // The write just refused a duplicate key: the next accept key only checks
  // the current stop.
  bool after_duplicate = false;

 private:
  void Refresh();
  void SetModeMessage();
  void Complete(int field, int key);
  void Calendar(int field);
  void Write();
  void Leave() { done = true; }
  // Must follow directly on the window handing out the field number: field 3 has to land at index
  // 2. The first entry or date field is remembered as the place input returns to when a write
  // fails.
  int Add(StopKind kind, int field, StopCheck check = {},
          rt::NumVar date = {}) {
    stops.push_back({kind, std::move(check), std::move(date)});
    if ((kind == StopKind::kEntry || kind == StopKind::kDate) &&
        first_entry == 0) {
      first_entry = field;
    }
    return field;
  }
  // Form calls the private Add(), and C++ gives an enclosing class no access to the private
  // members of a nested one.
  friend class Form;
};

void Form::Impl::Refresh() {
  if (message_row > 0) {
    window.Slot(message_row, message_col, kMessageWidth, G.MESSAGE);
  }
  if (refresh) refresh();
}

// Runs before the stop's check, so a refusal can still overwrite the message. In any other mode
// the message stays as it was.
void Form::Impl::SetModeMessage() {
  switch (G.ACTION) {
    case data::kAdd:
      G.MESSAGE = G.MSG_ADD;
      break;
    case data::kChange:
      G.MESSAGE = G.MSG_CHANGE;
      break;
    case data::kDelete:
      G.MESSAGE = delete_message.empty() ? G.MSG_DELETE : delete_message;
      break;
    default:
      break;
  }
}

// Neither done nor written is reset here, so a Form object serves one cycle.
void Form::Impl::Run() {
  // A typed value the field cannot take says why on the message line.
  window.SetRefusalHandler([this](const std::string& why) {
    G.MESSAGE = CentreMessage(why);
    Refresh();
  });
  window.HideCursor();
  window.Display();
  Refresh();
  // Input starts on the first stop, which completes at once with key 0.
  while (!done) {
    G.MESSAGE = CentreMessage(G.MESSAGE);
    if (!running) Refresh();

    rt::AcceptResult r;
    if (running) {
      // A stop passed without waiting completes with key 0 and moves on.
      r.field = window.current();
      r.key = 0;
      // Input moves on before Complete() runs, so a move made there has the last word. From field
      // 3 this selects 4; if the check of 3 refuses, Edit(3) brings input back.
      window.Select(r.field + 1);
    } else {
      window.ClearAlerts();
      window.AlertAll({rt::kAcceptKey, rt::kRejectKey, rt::kDateKey,
                       rt::kTimeKey, rt::kDateTimeKey, rt::kCalendarKey});
      for (const auto& action : key_actions) window.Alert(action.first);
      r = window.Accept();
    }

    if (r.alerted && IsTypingKey(r.key)) rt::TypeText(TypedText(r.key));
    if (r.key == rt::kRejectKey) return;
    SetModeMessage();
    // The mark left by a duplicate key lasts for one input: it is read here and cleared whatever
    // the key was, so a second accept key starts a normal run.
    const bool just_refused = after_duplicate;
    if (!running) after_duplicate = false;

    if (r.alerted && r.key == rt::kAcceptKey) {
      // A text its field cannot take (an impossible date) keeps input there.
      if (!window.Take(r.field)) {
        window.Refuse(r.field);
        continue;
      }
      window.TakeAll();
      if (!just_refused) {
        // The run begins at the current stop, not the next one, so its check is included. The
        // accept key in field 3, with the write stop at 5, completes 3 and 4 with key 0 and then
        // writes.
        window.Select(r.field);
        running = true;
        continue;
      }
      // Right after a duplicate key, once: only the current stop's own
      // check; input stays where it is.
      Complete(r.field, rt::kAcceptKey);
      continue;
    }
    if (r.alerted) {
      for (const auto& action : key_actions)
        if (r.key == action.first) action.second();
      if (r.key == rt::kCalendarKey &&
          stops[r.field - 1].kind == StopKind::kDate) {
        Calendar(r.field);
      }
      window.Select(r.field);
      continue;
    }
    Complete(r.field, r.key);
  }
}

// Acts on a stop just completed; input has already moved where the key led.
void Form::Impl::Complete(int field, int key) {
  if (field < 1 || field > static_cast<int>(stops.size())) return;
  Stop& stop = stops[field - 1];
  switch (stop.kind) {
    case StopKind::kFirst:
      if (key == rt::kEsc) return Leave();
      if (G.ACTION == data::kDelete && confirm_field > 0) {
        window.Select(confirm_field);
      }
      return;
    case StopKind::kEntry:
    case StopKind::kDate:
      if (stop.check && stop.check(key) == Verdict::kStay) {
        // Input has already moved, so it is pulled back here, after Esc as well as Enter. Clearing
        // running makes the next pass wait for the user.
        window.Edit(field);
        running = false;
      }
      return;
    case StopKind::kWrite:
      return Write();
    case StopKind::kConfirm:
      // During a run the accept key that started it confirms.
      if (running || key == rt::kEnter || key == rt::kAcceptKey) {
        // The write stop lies before this one, so confirming goes back to it and the next pass
        // completes it through Write().
        window.Select(write_field);
        return;
      }
      rt::Bell();
      if (key == rt::kEsc) return Leave();
      window.Select(field);
      return;
  }
}

void Form::Impl::Calendar(int field) {
  // Takes the typed text first, so the picker opens on the date on the screen and not on an older
  // stored one. The stop's check runs later, when the field is completed.
  window.TakeAll();
  rt::NumVar& var = stops[field - 1].date;
  const int32_t picked = rt::INCLCAL(static_cast<int32_t>(var.get()));
  var.set(picked);
  window.Display(field);
}

void Form::Impl::Write() {
  const int mode = G.ACTION;
  if (mode != data::kAdd && mode != data::kChange && mode != data::kDelete) {
    return Leave();
  }
  rt::Status s;
  if (write) {
    s = write(mode);
  } else if (mode == data::kAdd) {
    s = file->Add();
  } else if (mode == data::kChange) {
    s = file->Change();
  } else {
    s = file->Delete();
  }
  // Cleared on success and failure alike, so after an error the next pass waits instead of running
  // into the write again.
  running = false;
  if (s.ok()) {
    // Has to come before G.ACTION is reset, so the hook can still read the mode. After a delete
    // there is no record left to work on.
    if (after_write && mode != data::kDelete) after_write();
    G.ACTION = data::kMaintain;
    written = true;
    return Leave();
  }
  if (s.code() == rt::kDuplicateKey) {
    after_duplicate = true;
    G.MESSAGE = rt::FitMessage(s.text(), kMessageWidth);
    window.Edit(duplicate_field > 0 ? duplicate_field : first_entry);
    return;
  }
  // Recognised by its text, and tested before rt::Stop(), which may end the program.
  if (s.text() == rt::ReadOnlyRefusal().text()) {
    // Nothing was written and nothing can be: the form says so and stays.
    rt::Bell();
    G.MESSAGE = rt::FitMessage(s.text(), kMessageWidth);
    window.Select(first_entry > 0 ? first_entry : 1);
    return;
  }
  rt::Stop(s.text());
  // The user chose to go on: nothing was written; the form stays open.
  G.MESSAGE = rt::FitMessage(s.text(), kMessageWidth);
  window.Select(first_entry > 0 ? first_entry : 1);
}

Form::Form(const rt::WindowDef& def, rt::DataFile* file)
    : impl_(std::make_unique<Impl>(def, file)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
Form::~Form() = default;

rt::Window& Form::window() { return impl_->window; }

void Form::SetMessageLine(int row, int col) {
  impl_->message_row = row;
  impl_->message_col = col;
}

void Form::SetRefresh(std::function<void()> refresh) {
  impl_->refresh = std::move(refresh);
}

int Form::AddFirstStop() {
  return impl_->Add(StopKind::kFirst, impl_->window.AddStop());
}

int Form::AddText(int row, int col, int width, rt::TextVar var,
                  std::string help, StopCheck check) {
  const int f = impl_->window.AddText(row, col, rt::Picture::Text(width),
                                      std::move(var), std::move(help));
  return impl_->Add(StopKind::kEntry, f, std::move(check));
}

int Form::AddNumber(int row, int col, const rt::Picture& pic, rt::NumVar var,
                    std::string help, StopCheck check) {
  const int f =
      impl_->window.AddNumber(row, col, pic, std::move(var), std::move(help));
  return impl_->Add(StopKind::kEntry, f, std::move(check));
}

int Form::AddDate(int row, int col, rt::NumVar var, std::string help,
                  StopCheck check) {
  const int f = impl_->window.AddNumber(row, col, rt::Picture::Date(), var,
                                        std::move(help));
  return impl_->Add(StopKind::kDate, f, std::move(check), std::move(var));
}

int Form::AddWriteStop() {
  impl_->write_field = impl_->window.AddStop();
  return impl_->Add(StopKind::kWrite, impl_->write_field);
}

int Form::AddConfirmStop() {
  impl_->confirm_field = impl_->window.AddConfirm();
  return impl_->Add(StopKind::kConfirm, impl_->confirm_field);
}

void Form::SetDuplicateField(int field) { impl_->duplicate_field = field; }

void Form::SetWrite(std::function<rt::Status(int)> write) {
  impl_->write = std::move(write);
}

void Form::SetAfterWrite(std::function<void()> after) {
  impl_->after_write = std::move(after);
}

void Form::SetDeleteMessage(std::string message) {
  impl_->delete_message = std::move(message);
}

void Form::SetKeyAction(int key, std::function<void()> action) {
  impl_->key_actions.emplace_back(key, std::move(action));
}

bool Form::Run() {
  impl_->Run();
  return impl_->written;
}

// Returns kStay so that a check can end with this call; Complete() then keeps input on the stop
// and ends a run.
Verdict Form::Refuse(const std::string& message, bool bell) {
  G.MESSAGE = message;
  if (bell) rt::Bell();
  return Verdict::kStay;
}

Verdict Form::RefuseDuplicate(int key) {
  if (impl_->file->Duplicate(key)) return Refuse(G.MSG_DUPLICATE);
  return Verdict::kPass;
}

void Form::Redisplay(int field) { impl_->window.Display(field); }

bool Form::running() const { return impl_->running; }

bool LookUpName(rt::DataFile& file, int name_key, Chooser choose) {
  if (file.Get(name_key).ok()) return true;
  // The browse opens near the typed name, so nothing may stay current.
  const std::vector<uint8_t> typed = file.buffer().Snapshot();
  // The buffer may not survive this call, so the typed bytes are saved before it and put back
  // after it for the browse to open on.
  household::NoCurrentRecord(file);
  file.buffer().CopyFrom(typed.data());
  const bool chosen = choose(BrowseMode::kLookUp);
  // The browse clears its buffer; nothing chosen keeps what was typed.
  if (!chosen) file.buffer().CopyFrom(typed.data());
  return chosen;
}

}  // namespace hinv::ref
