// GET_ROOM, GET_OWNER and GET_INS: one name field and a shown identifier,
// one table row each.
#include <string>

#include "data/field_binding.h"
#include "data/files.h"
#include "data/globals.h"
#include "household/items.h"
#include "reference/form.h"
#include "reference/forms.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"

namespace hinv::ref {

using data::G;

namespace {

// What sets the three forms apart; RunNameForm does the rest. The pointers lead to the global file
// buffers, so the form edits the record the browse has put there.
struct NameForm {
  int width;
  const char* help;
  int title_col;
  const char* title;  // with the border glyphs that frame it
  int message_col;
  int label_col;
  const char* label;
  int name_col;
  const char* name_help;
  int id_label_col;
  const char* id_label;
  int id_col;
  rt::DataFile* file;
  rt::StringField* name;
  rt::ByteField* id;
  int name_key;
  bool duplicate_check;  // else a repeated name fails only at the write
  household::Dimension dimension;  // how items refer to the record
};

// clang-format off
const NameForm& Room() {
  static const NameForm row{
      .width = 37, .help = "get_room",
      .title_col = 11, .title = "│Location update╞",
      .message_col = 5,
      .label_col = 3, .label = "LOCATION:",
      .name_col = 12, .name_help = "ROOM",
      .id_label_col = 11, .id_label = "LOCATION ID#:", .id_col = 25,
      .file = &data::LOCATION, .name = &data::LOC.ROOM,
      .id = &data::LOC.ROOM_NO, .name_key = data::LOC.ROOM_KEY,
      .duplicate_check = true,
      .dimension = household::Dimension::kLocation};
  return row;
}

const NameForm& Owner() {
  static const NameForm row{
      .width = 39, .help = "get_owne",
      .title_col = 13, .title = "╡ Owner update ╞",
      .message_col = 6,
      .label_col = 2, .label = "Owner:",
      .name_col = 9, .name_help = "OWNER",
      .id_label_col = 14, .id_label = "Owner Id :", .id_col = 25,
      .file = &data::OWNERS, .name = &data::OWN.OWNER,
      .id = &data::OWN.OWNER_ID, .name_key = data::OWN.OWNER_KEY,
      .duplicate_check = true,
      .dimension = household::Dimension::kOwner};
  return row;
}

const NameForm& Cover() {
  static const NameForm row{
      .width = 34, .help = "get_ins",
      .title_col = 7, .title = "╡Insurance Cover Update╞",
      .message_col = 3,
      .label_col = 5, .label = "Cover :",
      .name_col = 12, .name_help = "ins_desc",
      .id_label_col = 14, .id_label = "Type :", .id_col = 20,
      .file = &data::COVER, .name = &data::COV.INS_DESC,
      .id = &data::COV.TYPE, .name_key = data::COV.INS_DESC_KEY,
      .duplicate_check = false,
      .dimension = household::Dimension::kCover};
  return row;
}

// clang-format on

// The delete message of a record that `items` items use, in the 30
// characters of the message line: the fullest wording that fits.
std::string InUseMessage(int64_t items) {
  const std::string use =
      std::to_string(items) + (items == 1 ? " item uses it" : " items use it");
  for (const char* tail : {" - ENTER deletes", ": ENTER deletes", ""}) {
    const std::string text = use + tail;
    if (text.size() <= 30) return text;
  }
  // Reached only when the count part alone is over 30 characters, which takes a number of 18
  // digits or more.
  return use;
}

// A record that items still use says so before it is deleted.
void WarnOfItems(const NameForm& f, Form* form) {
  // Warns but does not prevent: the user can still confirm the delete. When the count fails or is
  // zero, the form keeps its usual delete message.
  if (G.ACTION != data::kDelete) return;
  int64_t items = 0;
  if (household::CountItemsUsing(f.dimension, f.id->get(), &items).ok() &&
      items > 0) {
    form->SetDeleteMessage(InUseMessage(items));
  }
}

// Builds the window and stops from the table row and runs the form on the record in the buffer.
bool RunNameForm(const NameForm& f) {
  rt::WindowDef def;
  def.height = 5;
  def.width = f.width;
  def.attr = 0x1F;
  def.frame = rt::Frame::kDouble;
  def.shadow = true;
  def.help = f.help;
  Form form(def, f.file);
  rt::Window& w = form.window();
  w.Utf8(1, f.title_col, f.title);
  w.Utf8(3, f.label_col, f.label);
  w.Utf8(4, f.id_label_col, f.id_label);
  form.SetMessageLine(2, f.message_col);
  // The identifier is drawn by the refresh callback because it is shown but is no field to stop
  // at. Reading it through f.id on each call shows the number the buffer holds at that moment.
  form.SetRefresh([&] {
    w.Slot(4, f.id_col, 3, rt::Format(rt::Picture::Number("##0"), f.id->get()));
  });

  form.AddFirstStop();
  // Stays empty when the row asks for no duplicate check, and AddText then gets a field without
  // one.
  StopCheck check;
  if (f.duplicate_check) {
    check = [&](int) { return form.RefuseDuplicate(f.name_key); };
  }
  // The entry width comes from the record field itself, so the two cannot drift apart.
  form.AddText(3, f.name_col, f.name->width(), data::Bind(*f.name), f.name_help,
               check);
  form.AddWriteStop();
  form.AddConfirmStop();
  // Has to come before Run, which shows the message while it asks for confirmation.
  WarnOfItems(f, &form);
  return form.Run();
}

}  // namespace

bool RoomForm() { return RunNameForm(Room()); }
bool OwnerForm() { return RunNameForm(Owner()); }
bool CoverForm() { return RunNameForm(Cover()); }
void GET_ROOM() { RoomForm(); }
void GET_OWNER() { OwnerForm(); }
void GET_INS() { CoverForm(); }

}  // namespace hinv::ref
