// GET_ROOM, GET_OWNER and GET_INS: one name field and a shown identifier,
// one table row each.
#include <string>

#include "data/files.h"
#include "reference/form.h"
#include "reference/forms.h"
#include "runtime/picture.h"
#include "runtime/values.h"

namespace hinv::ref {

namespace {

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
};

const NameForm& Room() {
  static const NameForm row{37,
                            "get_room",
                            11,
                            "│Location update╞",
                            5,
                            3,
                            "LOCATION:",
                            12,
                            "ROOM",
                            11,
                            "LOCATION ID#:",
                            25,
                            &data::LOCATION,
                            &data::LOC.ROOM,
                            &data::LOC.ROOM_NO,
                            data::LOC.ROOM_KEY,
                            true};
  return row;
}

const NameForm& Owner() {
  static const NameForm row{39,
                            "get_owne",
                            13,
                            "╡ Owner update ╞",
                            6,
                            2,
                            "Owner:",
                            9,
                            "OWNER",
                            14,
                            "Owner Id :",
                            25,
                            &data::OWNERS,
                            &data::OWN.OWNER,
                            &data::OWN.OWNER_ID,
                            data::OWN.OWNER_KEY,
                            true};
  return row;
}

const NameForm& Cover() {
  static const NameForm row{34,
                            "get_ins",
                            7,
                            "╡Insurance Cover Update╞",
                            3,
                            5,
                            "Cover :",
                            12,
                            "ins_desc",
                            14,
                            "Type :",
                            20,
                            &data::COVER,
                            &data::COV.INS_DESC,
                            &data::COV.TYPE,
                            data::COV.INS_DESC_KEY,
                            false};
  return row;
}

void RunNameForm(const NameForm& f) {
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
  form.SetRefresh([&] {
    w.Slot(4, f.id_col, 3, rt::Format(rt::Picture::Number("##0"), f.id->get()));
  });

  form.AddFirstStop();
  StopCheck check;
  if (f.duplicate_check) {
    check = [&](int) { return form.RefuseDuplicate(f.name_key); };
  }
  form.AddText(3, f.name_col, f.name->width(), rt::Bind(*f.name), f.name_help,
               check);
  form.AddWriteStop();
  form.AddConfirmStop();
  form.Run();
}

}  // namespace

void GET_ROOM() { RunNameForm(Room()); }
void GET_OWNER() { RunNameForm(Owner()); }
void GET_INS() { RunNameForm(Cover()); }

}  // namespace hinv::ref
