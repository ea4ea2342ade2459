// The form cycle of HINV's update forms, built once.
//
// A Form owns its window and a list of stops in field order:
//
//   1  the invisible first stop        AddFirstStop()
//   .. entry fields                    AddText() / AddNumber() / AddDate()
//   .. the invisible write stop        AddWriteStop()
//   .. the confirmation stop           AddConfirmStop()
//
// Run() then works as every update form does, reading the mode from
// G.ACTION (1 add, 2 change, 3 delete):
//  - Before each wait the message line shows G.MESSAGE centred in 30
//    characters, and the refresh hook redraws its display-only values (an
//    identifier, a clock).
//  - After every input the message becomes MSG_ADD, MSG_CHANGE or
//    MSG_DELETE for the mode; a check that refuses a value overwrites it.
//  - Enter (Tab) completes a stop and moves on, Esc completes it and moves
//    back; the stop's check runs either way and may keep input where it is.
//    Esc arriving at the first stop leaves the form; in delete mode the first
//    stop sends input to the confirmation stop.
//  - The accept key takes all screen values and runs through the current
//    stop and every later one without waiting (checks with key 0), ending at
//    the write or at the first check that refuses. A text the current field
//    cannot take (an impossible date) rings the bell and keeps input there.
//    Right after a duplicate-key error the accept key starts no run: the
//    current stop's check runs on the value taken and input stays there.
//  - The reject key leaves at once. The date, time and date-and-time keys
//    type today's date, the clock time, or both, into the current field.
//  - The calendar key in a date field (AddDate) opens the date picker on the
//    field's date and puts the picked date into the field; elsewhere it does
//    nothing.
//  - The write stop adds, changes or deletes the record of the file by mode.
//    A duplicate-key error (40) puts the file service's text on the message
//    line and sends input to the duplicate field; any other error goes to
//    the stop service, and when the user declines to end the program the
//    form stays open on its first entry field with the error text shown.
//    Success sets G.ACTION to 0 and Run() returns.
//  - The confirmation stop deletes on Enter or the accept key, leaves with
//    the bell on Esc, and rings the bell and asks again on any other key.
//  A form left without writing returns with G.ACTION unchanged.
//
// Typical use (the item form is built the same way):
//
//   Form form(def, &data::LOCATION);
//   form.window().Utf8(3, 3, "LOCATION:");
//   form.SetMessageLine(2, 5);
//   form.AddFirstStop();
//   form.AddText(3, 12, 25, data::Bind(data::LOC.ROOM), "ROOM",
//                [&](int) { return form.RefuseDuplicate(key); });
//   form.AddWriteStop();
//   form.AddConfirmStop();
//   form.SetRefresh([&] { ... show the identifier ... });
//   form.Run();
#ifndef HINV_REFERENCE_FORM_H_
#define HINV_REFERENCE_FORM_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reference/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/base/status.h"
#include "runtime/screen/window.h"
#include "runtime/storage/data_file.h"

namespace hinv::ref {

// What a stop's check decides about the value just completed.
enum class Verdict {
  kPass,  // input goes where the key leads
  kStay,  // input stays on this stop; a run through the stops ends here
};

// Runs when its stop is completed. key is the key that completed it: Enter,
// Esc, Tab, 0 during a run through the stops, or the accept key right after
// a duplicate-key error (input then stays on the stop whatever the verdict).
using StopCheck = std::function<Verdict(int key)>;

class Form {
 public:
  // Opens the window. file is the file written at the write stop.
  Form(const rt::WindowDef& def, rt::DataFile* file);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // For labels, titles and display-only values.
  rt::Window& window();

  // The message line: 30 characters at this window position.
  void SetMessageLine(int row, int col);
  // Redraws display-only values; called at opening and before each wait.
  void SetRefresh(std::function<void()> refresh);

  // Stops, in field order; each returns its field number.
  int AddFirstStop();
  int AddText(int row, int col, int width, rt::TextVar var, std::string help,
              StopCheck check = {});
  int AddNumber(int row, int col, const rt::Picture& pic, rt::NumVar var,
                std::string help, StopCheck check = {});
  // A date field (8 characters) on which the calendar key opens the picker.
  int AddDate(int row, int col, rt::NumVar var, std::string help,
              StopCheck check = {});
  int AddWriteStop();
  int AddConfirmStop();

  // Where a duplicate-key error at the write sends input (default: the
  // first entry field).
  void SetDuplicateField(int field);
  // Replaces the write by mode (default: Add, Change or Delete of the file).
  void SetWrite(std::function<rt::Status(int mode)> write);
  // Runs after a successful add or change, before G.ACTION becomes 0 (the
  // item form stamps and rewrites its record here).
  void SetAfterWrite(std::function<void()> after);
  // The message of delete mode, instead of G.MSG_DELETE (a record that
  // items use says how many).
  void SetDeleteMessage(std::string message);

  // A key that runs an action wherever input is (the item form's evidence
  // key); input then stays on its stop.
  void SetKeyAction(int key, std::function<void()> action);

  // The cycle; returns true when the form wrote (G.ACTION then 0), false
  // when it was left (G.ACTION unchanged).
  bool Run();

  // For checks: refuse with a message (and the bell), keeping input on the
  // stop; refuse a name that another record already has in a unique key
  // (G.MSG_DUPLICATE with the bell), or pass it.
  Verdict Refuse(const std::string& message, bool bell = true);
  Verdict RefuseDuplicate(int key);
  // Puts the field's variable back on the screen.
  void Redisplay(int field);
  // True while the accept key runs through the stops.
  bool running() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The message-line text: trimmed and centred in 30 characters.
std::string CentreMessage(const std::string& text);

// Resolves a typed name to a record of a related file: reads the file by its
// name key with the name in the buffer; when no record has it, runs the
// file's browse in look-up mode so the user can pick one. True when a
// record was found or picked: it is then in the buffer. False when nothing
// was picked; the typed name stays in the buffer.
bool LookUpName(rt::DataFile& file, int name_key, Chooser choose);

}  // namespace hinv::ref

#endif  // HINV_REFERENCE_FORM_H_
