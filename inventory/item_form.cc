#include "inventory/item_form.h"

#include <string>

#include "data/field_binding.h"
#include "data/files.h"
#include "data/globals.h"
#include "household/dimensions.h"
#include "household/evidence.h"
#include "inventory/evidence_list.h"
#include "reference/form.h"
#include "reference/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"

namespace hinv::inv {
namespace {

using data::COV;
using data::ITE;
using data::LOC;
using data::OWN;
using ref::Verdict;

constexpr uint8_t kInsideAttr = 0x0A;        // light green on black
constexpr uint8_t kBorderAttr = 0x0E;        // yellow on black
constexpr uint8_t kLastUpdateAttr = 0x20;    // black on green
constexpr int64_t kMaxValuePence = 9999999;  // £99,999.99

// A field that may not be left blank: the bell, and input stays. Moving
// back with Esc is not held up, so the form can always be left.
Verdict Required(bool blank, int key) {
  if (!blank || key == rt::kEsc) return Verdict::kPass;
  rt::Bell();
  return Verdict::kStay;
}

// The typed name must name a record of the related file; when it does not,
// the file's browse opens in look-up mode. Nothing picked: stay.
// The item then takes the record's identifier.
Verdict Resolve(ref::Form& form, int field, household::Dimension d,
                ref::Chooser browse) {
  const household::NumberedFile& f = *household::Info(d).reference;
  if (!ref::LookUpName(*f.file, f.name_key, browse)) return Verdict::kStay;
  household::SetItemId(d, household::RecordId(d));
  form.Redisplay(field);
  return Verdict::kPass;
}

// Adds or changes the item with the stamp of this write already in the
// buffer, so one checked write stores it; a failed write leaves the old
// stamp in the buffer.
rt::Status WriteItem(int mode) {
  if (mode == data::kDelete) {
    const uint32_t ref = household::CurrentItemRef();
    rt::Status s = data::ITEM.Delete();
    if (s.ok()) ASK_DELETE_EVIDENCE(ref);
    return s;
  }
  const int32_t old_date = ITE.UPDATE_DATE;
  const int32_t old_time = ITE.LAST_TIME;
  ITE.UPDATE_DATE = rt::Today();
  ITE.LAST_TIME = rt::Clock();
  rt::Status s = mode == data::kAdd ? data::ITEM.Add() : data::ITEM.Change();
  if (!s.ok()) {
    ITE.UPDATE_DATE = old_date;
    ITE.LAST_TIME = old_time;
  }
  return s;
}

void DrawLabels(rt::Window& w) {
  w.Text(1, 18, "Item update", kBorderAttr);
  w.Text(3, 1, rt::Cp("╠") + std::string(42, rt::Cp("═")[0]) + rt::Cp("╣"),
         kBorderAttr);
  w.Text(4, 2, "Item  :");
  w.Text(5, 2, "Owner :");
  w.Text(6, 2, "LOC'TN:");
  w.Text(7, 2, "Value :");
  w.Text(7, 20, "(optional)");
  w.Text(8, 2, "Ser # :");
  w.Text(8, 22, "(optional)");
  w.Text(9, 2, "Ins cover:");
  w.Text(10, 2, "Acquired:");
  w.Text(10, 25, "Disposed:");
  w.Blank(11, 2, 1, 42, kLastUpdateAttr);
  w.Text(11, 7, "Last update: ", kLastUpdateAttr);
  w.Text(11, 28, " at ", kLastUpdateAttr);
}

void Refresh(rt::Window& w) {
  w.Text(1, 3, rt::FormatDate(rt::Today()), kBorderAttr);
  w.Text(1, 35, rt::FormatTime(rt::Clock()), kBorderAttr);
  w.Slot(11, 20, 8, rt::FormatDate(ITE.UPDATE_DATE), kLastUpdateAttr);
  const bool stamped = ITE.UPDATE_DATE != 0 || ITE.LAST_TIME != 0;
  w.Slot(11, 32, 8, stamped ? rt::FormatTime(ITE.LAST_TIME) : "",
         kLastUpdateAttr);
  // The item's reference, once it has one, beside the owner.
  const uint32_t ref = household::CurrentItemRef();
  w.Slot(5, 32, 11, ref != 0 ? "Ref " + std::to_string(ref) : "");
}

}  // namespace

bool ItemForm() {
  // A new item, or one without acquisition date, is offered today.
  if (ITE.DATE_ACQUIRD == 0) ITE.DATE_ACQUIRD = rt::Today();

  rt::WindowDef def;
  def.height = 12;
  def.width = 44;
  def.attr = kInsideAttr;
  def.frame = rt::Frame::kDouble;
  def.frame_attr = kBorderAttr;
  def.shadow = true;
  def.help = "get_item";
  ref::Form form(def, &data::ITEM);
  rt::Window& w = form.window();
  DrawLabels(w);
  form.SetMessageLine(2, 8);

  int owner = 0;
  int room = 0;
  int cover = 0;
  form.AddFirstStop();
  form.AddText(4, 9, 35, data::Bind(ITE.ITEM), "ITEM", [](int key) {
    return Required(rt::Trim(ITE.ITEM.get()).empty(), key);
  });
  owner = form.AddText(5, 9, 20, data::Bind(OWN.OWNER), "OWNER", [&](int) {
    return Resolve(form, owner, household::Dimension::kOwner,
                   &ref::ChooseOwner);
  });
  room = form.AddText(6, 9, 25, data::Bind(LOC.ROOM), "ROOM", [&](int) {
    return Resolve(form, room, household::Dimension::kLocation,
                   &ref::ChooseRoom);
  });
  form.AddNumber(7, 9, rt::Picture::Money(10, 5), data::Bind(ITE.VALUE),
                 "VALUE", [](int) {
                   const int64_t v = ITE.VALUE;
                   if (v >= 0 && v <= kMaxValuePence) return Verdict::kPass;
                   rt::Bell();
                   return Verdict::kStay;
                 });
  form.AddText(8, 9, 12, data::Bind(ITE.SER_NO), "SER_NO");
  cover =
      form.AddText(9, 13, 20, data::Bind(COV.INS_DESC), "ins_desc", [&](int) {
        return Resolve(form, cover, household::Dimension::kCover,
                       &ref::ChooseCover);
      });
  form.AddDate(10, 14, data::Bind(ITE.DATE_ACQUIRD), "DATE_ACQ",
               [](int key) { return Required(ITE.DATE_ACQUIRD == 0, key); });
  form.AddDate(10, 35, data::Bind(ITE.DATE_DESPOSD), "DATE_DES");
  form.AddWriteStop();
  form.AddConfirmStop();
  form.SetWrite(&WriteItem);
  form.SetKeyAction(rt::kEvidenceKey, [] {
    SHOW_EVIDENCE(household::CurrentItemRef(), rt::TrimRight(ITE.ITEM.get()));
  });
  form.SetRefresh([&w] { Refresh(w); });
  return form.Run();
}

void GET_ITEM() { ItemForm(); }

}  // namespace hinv::inv
