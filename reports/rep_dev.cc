// REP_DEV: the window in which the user changes the report device name.
// The name lives in REPORT_DEVICE until the program ends; nothing saves it.
#include "data/globals.h"
#include "reports/procedures.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"

namespace hinv::rpt {

using data::G;

void REP_DEV() {
  constexpr int kNameWidth = 32;
  rt::WindowDef def;
  def.row = 17;
  def.col = 36;
  def.height = 7;
  def.width = 45;
  def.attr = 0x0C;
  def.frame = rt::Frame::kDouble;
  def.frame_attr = 0x0E;
  rt::Window w(def);
  w.HideCursor();
  w.Text(2, 11, "Change Report Device name");
  w.Text(4, 4, "Device  :");
  w.Text(5, 3, "Should be valid DOS Filename or Devicename");

  w.AddStop();
  rt::TextVar name{
      [] { return G.REPORT_DEVICE; },
      [](const std::string& v) { G.REPORT_DEVICE = rt::Pad(v, kNameWidth); }};
  w.AddText(4, 13, rt::Picture::Text(kNameWidth), name, "rep_dev");
  const int last = w.AddStop();
  w.Display();

  for (;;) {
    w.AlertAll({rt::kAcceptKey, rt::kRejectKey});
    rt::AcceptResult r = w.Accept();
    if (r.alerted && r.key == rt::kRejectKey) return;
    if (r.alerted && r.key == rt::kAcceptKey) {
      // The stops after the current one complete without waiting; the
      // last one ends the window.
      w.TakeAll();
      G.ACTION = 0;
      return;
    }
    if (r.field == 1 && r.key == rt::kEsc) return;
    if (r.field == last) {
      G.ACTION = 0;
      return;
    }
  }
}

}  // namespace hinv::rpt
