// RPT_CLAIM: the claim form, then the Claim Schedule. The form asks for the
// date of loss (date keys and calendar), the scope (the whole household, or
// one location, owner or insurance type picked in its browse), the basis,
// the yearly depreciation and the claim reference; F1 on every field.
#include <string>

#include "data/files.h"
#include "data/globals.h"
#include "household/dimensions.h"
#include "household/references.h"
#include "reference/form.h"
#include "reference/procedures.h"
#include "reports/claim_schedule.h"
#include "reports/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"

namespace hinv::rpt {

namespace {

using data::G;

// The form runs in add mode, its write being the printing; the message
// line shows this text instead of the add mode's own while it is open.
constexpr uint8_t kFormMode = data::kAdd;
constexpr const char* kFormMessage = "F10 prints the schedule";

// Puts the add mode's message back when the form closes.
class FormMessage {
 public:
  FormMessage() : saved_(G.MSG_ADD) { G.MSG_ADD = kFormMessage; }
  ~FormMessage() { G.MSG_ADD = saved_; }

 private:
  std::string saved_;
};

struct Answers {
  int32_t loss = 0;
  std::string scope = "H";
  std::string name;
  uint8_t id = 0;
  std::string basis = "N";
  int64_t percent = 0;
  std::string reference;
};

char Letter(const std::string& text) {
  std::string t = rt::Trim(text);
  return t.empty() ? ' ' : static_cast<char>(t[0] & ~0x20);
}

ClaimScope ScopeOf(char letter) {
  switch (letter) {
    case 'L':
      return ClaimScope::kLocation;
    case 'O':
      return ClaimScope::kOwner;
    case 'T':
      return ClaimScope::kCover;
    default:
      return ClaimScope::kHousehold;
  }
}

// The browse of a scope's reference file.
ref::Chooser ChooserOf(ClaimScope scope) {
  switch (scope) {
    case ClaimScope::kLocation:
      return &ref::ChooseRoom;
    case ClaimScope::kOwner:
      return &ref::ChooseOwner;
    default:
      return &ref::ChooseCover;
  }
}

// The scope's record by the typed name, or else picked in its browse (pick
// mode). True with the name and identifier when there is one.
bool FindScope(ClaimScope scope, Answers* a) {
  const household::Dimension d = DimensionOf(scope);
  bool found =
      !rt::Trim(a->name).empty() && household::FindByName(d, a->name).ok();
  if (!found) found = ChooserOf(scope)(ref::BrowseMode::kPick);
  if (!found) return false;
  a->name = household::Info(d).reference->name_field->get();
  a->id = household::RecordId(d);
  return true;
}

// Runs the form; true when it was completed, with the request.
bool AskForClaim(ClaimRequest* request) {
  Answers a;
  a.loss = rt::Today();
  rt::WindowDef def;
  def.height = 12;
  def.width = 62;
  def.attr = 0x1F;
  def.frame = rt::Frame::kDouble;
  def.shadow = true;
  def.help = "claim";
  ref::Form form(def, &data::ITEM);
  rt::Window& w = form.window();
  w.Utf8(1, 22, "╡ Claim Schedule ╞");
  w.Utf8(3, 3, "Date of loss :");
  w.Utf8(4, 3, "Scope        :");
  w.Utf8(4, 22, "H household, L location, O owner,");
  w.Utf8(5, 22, "T insurance type");
  w.Utf8(6, 3, "Name         :");
  w.Utf8(7, 3, "Basis        :");
  w.Utf8(7, 22, "N new for old, I indemnity");
  w.Utf8(8, 3, "Depreciation :");
  w.Utf8(8, 22, "% a year (indemnity)");
  w.Utf8(9, 3, "Claim ref.   :");
  FormMessage message;
  G.MESSAGE = kFormMessage;
  form.SetMessageLine(11, 17);

  form.AddFirstStop();
  form.AddDate(3, 18, rt::Bind(a.loss), "claim_da", [&](int) {
    if (a.loss == 0) return form.Refuse("Type the date of loss");
    return ref::Verdict::kPass;
  });
  int scope = 0;
  int name = 0;
  scope = form.AddText(4, 18, 1, rt::Bind(a.scope), "claim_sc", [&](int) {
    char c = Letter(a.scope);
    if (c != 'H' && c != 'L' && c != 'O' && c != 'T')
      return form.Refuse("Scope: H, L, O or T");
    a.scope = std::string(1, c);
    if (c == 'H') a.name.clear();
    form.Redisplay(scope);
    form.Redisplay(name);
    return ref::Verdict::kPass;
  });
  name = form.AddText(6, 18, 25, rt::Bind(a.name), "claim_nm", [&](int key) {
    ClaimScope s = ScopeOf(Letter(a.scope));
    if (s == ClaimScope::kHousehold) {
      a.name.clear();
      form.Redisplay(name);
      return ref::Verdict::kPass;
    }
    if (!FindScope(s, &a)) return form.Refuse("Pick one from the list");
    form.Redisplay(name);
    return ref::Verdict::kPass;
  });
  int basis = 0;
  basis = form.AddText(7, 18, 1, rt::Bind(a.basis), "claim_ba", [&](int) {
    char c = Letter(a.basis);
    if (c != 'N' && c != 'I') return form.Refuse("Basis: N or I");
    a.basis = std::string(1, c);
    form.Redisplay(basis);
    return ref::Verdict::kPass;
  });
  form.AddNumber(8, 18, rt::Picture::Number("##9"), rt::Bind(a.percent),
                 "claim_pc", [&](int) {
                   if (a.percent < 0 || a.percent > 100)
                     return form.Refuse("Depreciation: 0 to 100 %");
                   return ref::Verdict::kPass;
                 });
  form.AddText(9, 18, 20, rt::Bind(a.reference), "claim_rf");
  form.AddWriteStop();
  form.SetWrite([](int) { return rt::Status::OK(); });

  // The form takes its mode from G.ACTION; the caller's is put back.
  const uint8_t caller = G.ACTION;
  G.ACTION = kFormMode;
  const bool completed = form.Run();
  G.ACTION = caller;
  if (!completed) return false;
  request->loss_date = a.loss;
  request->scope = ScopeOf(Letter(a.scope));
  request->scope_id = a.id;
  request->scope_name = a.name;
  request->basis = Letter(a.basis) == 'I' ? household::Basis::kIndemnity
                                          : household::Basis::kNewForOld;
  request->percent =
      request->basis == household::Basis::kIndemnity ? int(a.percent) : 0;
  request->reference = a.reference;
  return true;
}

}  // namespace

void RPT_CLAIM() {
  ClaimRequest request;
  if (AskForClaim(&request)) RunClaim(request);
}

}  // namespace hinv::rpt
