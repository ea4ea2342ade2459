/*
 * Puts a menu behind two stops and turns each completed field into one of three outcomes: leave,
 * moved on to another field, or item chosen.
 */
#include "app/catch_menu.h"

#include "runtime/screen/keys.h"

namespace hinv::app {

CatchMenu AddCatchMenu(rt::Window& w, std::vector<rt::MenuItem> items,
                       const std::string& help) {
  CatchMenu m;
  m.first_catch = w.AddStop();
  m.second_catch = w.AddStop();
  m.menu = w.AddMenu(std::move(items), help);
  return m;
}

MenuStep StepCatchMenu(rt::Window& w, const CatchMenu& m,
                       const rt::AcceptResult& r) {
  if (r.field == m.first_catch) {
    if (r.key == rt::kEsc) return MenuStep::kLeave;
    w.Select(m.second_catch);
  } else if (r.field == m.second_catch) {
    // Esc steps back to the first catch field; any other key goes on to the menu.
    w.Select(r.key == rt::kEsc ? m.first_catch : m.menu);
  } else if (r.field == m.menu) {
    if (r.key != rt::kEsc) return MenuStep::kChosen;
    w.Select(m.second_catch);
  }
  return MenuStep::kMoved;
}

}  // namespace hinv::app
