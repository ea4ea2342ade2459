// A menu behind two empty catch fields, as the main menu and the statistics
// window have it: Esc walks back from the menu through the catch fields, and
// Esc arriving at the first one leaves.
#ifndef HINV_APP_CATCH_MENU_H_
#define HINV_APP_CATCH_MENU_H_

#include <string>
#include <vector>

#include "runtime/screen/window.h"

namespace hinv::app {

struct CatchMenu {
  int first_catch = 0;
  int second_catch = 0;
  int menu = 0;
};

// Adds the two catch fields and then the menu to the window.
CatchMenu AddCatchMenu(rt::Window& w, std::vector<rt::MenuItem> items,
                       const std::string& help);

enum class MenuStep {
  kLeave,   // Esc reached the first catch field
  kMoved,   // input moved between the fields; nothing was chosen
  kChosen,  // an item was chosen: w.choice(menu)
};

// What a completed (not alerted) field means, selecting the next field.
MenuStep StepCatchMenu(rt::Window& w, const CatchMenu& m,
                       const rt::AcceptResult& r);

}  // namespace hinv::app

#endif  // HINV_APP_CATCH_MENU_H_
