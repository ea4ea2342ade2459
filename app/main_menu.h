// The main menu: four quarters of sixteen items, the procedures they run,
// and the hidden statistics key.
#ifndef HINV_APP_MAIN_MENU_H_
#define HINV_APP_MAIN_MENU_H_

#include <array>
#include <functional>

namespace hinv::app {

struct MainMenuItem {
  int row;
  int col;
  const char* text;
  void (*run)();  // nullptr for "Quit"
};

constexpr int kMainMenuItems = 16;
constexpr int kQuitItem = 13;

// The items in menu order; item n is entry n - 1.
const std::array<MainMenuItem, kMainMenuItems>& MainMenuItems();

// The main menu; returns when the user quits (the program then ends).
void MAIN();

// For tests: runs instead of the chosen item's procedure (empty = the
// item's own procedure).
void SetMainMenuRunner(std::function<void(int item)> runner);

}  // namespace hinv::app

#endif  // HINV_APP_MAIN_MENU_H_
