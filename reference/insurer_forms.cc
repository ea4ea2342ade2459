// GET_INSURERS and GET_POL: the insurer and policy forms.
#include <algorithm>
#include <cstdint>

#include "data/field_binding.h"
#include "data/files.h"
#include "data/globals.h"
#include "reference/form.h"
#include "reference/forms.h"
#include "reference/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"

namespace hinv::ref {

using data::COV;
using data::G;
using data::INS;
using data::POL;

namespace {

// InRange includes its upper limit, so 999999990 itself is accepted and 999999991 is refused.
constexpr int64_t kMaxExtent = 999999990;  // £9,999,999.90 in pence
constexpr int64_t kMaxExcess = 999999;     // £9,999.99
// Shown when a policy's chosen cover type fails the Duplicate test on COVER_TYPE_K.
constexpr const char* kCoverRefusal = "Would Create Duplicate";

rt::WindowDef InsurerWindow() {
  rt::WindowDef def;
  def.height = 18;
  def.width = 60;
  def.attr = 0x1F;
  def.frame = rt::Frame::kDouble;
  def.shadow = true;
  def.help = "get_insu";
  return def;
}

rt::WindowDef PolicyWindow() {
  rt::WindowDef def;
  def.height = 11;
  def.width = 55;
  def.attr = 0x1F;
  def.frame = rt::Frame::kDouble;
  return def;
}

// The same month and day a year on; 29 February gives 28 February.
int32_t OneYearOn(int32_t date) {
  // The day is cut to the length of the same month next year: 29 February 2024 meets a February of
  // 28 days in 2025 and gives 28 February 2025. Going the other way nothing is stretched, so 28
  // February 2023 gives 28 February 2024.
  const rt::Ymd d = rt::DateOf(date);
  const int day = std::min(d.day, rt::DaysInMonth(d.month, d.year + 1));
  return rt::DayNumber(day, d.month, d.year + 1);
}

// Both ends count as in range, and zero passes. A value outside rings the bell and is left as
// typed, with kStay as the verdict.
Verdict InRange(int64_t value, int64_t max) {
  if (value >= 0 && value <= max) return Verdict::kPass;
  rt::Bell();
  return Verdict::kStay;
}

}  // namespace

bool InsurerForm() {
  Form form(InsurerWindow(), &data::INSURERS);
  rt::Window& w = form.window();
  w.Utf8(4, 4, "INSURER :");
  w.Utf8(5, 4, "ADDRESS :");
  w.Utf8(5, 44, "PHONE NUMBER:");
  w.Utf8(12, 4, "CONTACT :");
  form.SetMessageLine(2, 16);

  form.AddFirstStop();
  // The check holds the form by reference, which is sound because it is used from Run, while the
  // form is still alive on this stack frame.
  form.AddText(4, 13, 40, data::Bind(INS.NAME), "ins_nam",
               [&](int) { return form.RefuseDuplicate(INS.INSURER); });
  form.AddText(5, 13, 30, data::Bind(INS.ADDRESS1), "");
  form.AddText(6, 13, 30, data::Bind(INS.ADDRESS2), "");
  // The telephone number stands beside the second address line.
  form.AddText(6, 44, 15, data::Bind(INS.PHONE_NUMBER), "");
  rt::StringField* lines[] = {&INS.ADDRESS3, &INS.ADDRESS4, &INS.ADDRESS5,
                              &INS.ADDRESS6, &INS.ADDRESS7};
  // Five address lines take rows 7 to 11, which leaves row 12 for the contact name; another line
  // here would run into it.
  int row = 7;
  for (rt::StringField* line : lines) {
    form.AddText(row++, 13, 30, data::Bind(*line), "");
  }
  form.AddText(12, 13, 30, data::Bind(INS.CONTACT_NAME), "");
  form.AddWriteStop();
  form.AddConfirmStop();
  return form.Run();
}

// Edits a policy whose insurer and cover type are stored as numbers but typed as names. The names
// are bound to the INS and COV buffers, and the checks on those two fields copy the matching
// numbers into POL.
bool PolicyForm() {
  // The names of the policy's insurer and cover type. A failed read leaves
  // whatever the buffers hold, which a new policy then offers.
  INS.INSURER_ID = POL.INSURER_ID;
  (void)data::INSURERS.Get(INS.INSURER_ID_K);
  COV.TYPE = POL.COVER_TYPE;
  (void)data::COVER.Get(COV.INS_TYPE_KEY);
  // Zero stands for a date not yet given, so dates already stored in a changed policy are kept.
  // Both defaults are counted from today.
  if (POL.START_DATE == 0) POL.START_DATE = rt::Today();
  if (POL.END_DATE == 0) POL.END_DATE = OneYearOn(rt::Today());

  Form form(PolicyWindow(), &data::POLICIES);
  rt::Window& w = form.window();
  w.Utf8(3, 26, "Policy");
  w.Utf8(4, 4, "INSURER :");
  w.Utf8(5, 4, "POLICY #:");
  w.Utf8(6, 26, "Cover");
  w.Utf8(7, 4, "VALUE   :");
  w.Utf8(7, 30, "INCEPTION DATE :");
  w.Utf8(8, 4, "Type    :");
  w.Utf8(9, 4, "Excess  :");
  w.Utf8(9, 29, "EXPIRATION DATE :");
  w.Utf8(10, 17, "Reminder date:");
  form.SetMessageLine(2, 14);

  form.AddFirstStop();
  // Declared before the call because the check needs the field's own number: it captures the
  // variable by reference and reads it when it runs, after AddText has returned the value.
  int insurer = 0;
  insurer = form.AddText(4, 14, 40, data::Bind(INS.NAME), "ins_nam", [&](int) {
    // An unresolved name returns before POL is touched, so the policy keeps the insurer number it
    // had.
    if (!LookUpName(data::INSURERS, INS.INSURER, ChooseInsurer)) {
      return Verdict::kStay;
    }
    // The look-up may have left a different name in INS than the one typed, so the field is drawn
    // again from the buffer.
    form.Redisplay(insurer);
    POL.INSURER_ID = INS.INSURER_ID;
    return Verdict::kPass;
  });
  form.AddText(5, 14, 12, data::Bind(POL.POL_NUM), "pol_num",
               [&](int) { return form.RefuseDuplicate(POL.POL_NUM_INS); });
  form.AddNumber(7, 14, rt::Picture::Money(12, 7, false),
                 data::Bind(POL.XTENT_VALUE), "XT_VALUE",
                 [](int) { return InRange(POL.XTENT_VALUE, kMaxExtent); });
  form.AddDate(7, 47, data::Bind(POL.START_DATE), "start_da");
  int cover = 0;
  cover =
      form.AddText(8, 14, 20, data::Bind(COV.INS_DESC), "ins_desc", [&](int) {
        // Works as the insurer field does: resolve the name, show it again, then take over its
        // number.
        if (!LookUpName(data::COVER, COV.INS_DESC_KEY, ChooseCover)) {
          return Verdict::kStay;
        }
        form.Redisplay(cover);
        // Set before the Duplicate test, which has to judge the policy with its new cover type.
        POL.COVER_TYPE = COV.TYPE;
        if (data::POLICIES.Duplicate(POL.COVER_TYPE_K)) {
          return form.Refuse(kCoverRefusal, false);
        }
        return Verdict::kPass;
      });
  form.AddNumber(9, 14, rt::Picture::Money(9, 4, false), data::Bind(POL.XS),
                 "XS", [](int) { return InRange(POL.XS, kMaxExcess); });
  form.AddDate(9, 47, data::Bind(POL.END_DATE), "end_da");
  form.AddDate(10, 32, data::Bind(POL.REM_DATE), "rem_da");
  form.AddWriteStop();
  form.AddConfirmStop();
  return form.Run();
}

void GET_INSURERS() { InsurerForm(); }
void GET_POL() { PolicyForm(); }

}  // namespace hinv::ref
