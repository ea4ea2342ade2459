// The four inventory browses of the main menu.
#ifndef HINV_INVENTORY_PROCEDURES_H_
#define HINV_INVENTORY_PROCEDURES_H_

namespace hinv::inv {

void MAIN_ITEMS();
void ITEMS_IN_RNO();
void MAIN_ITEMS_I();
void SHOW_ITEMS_O();

}  // namespace hinv::inv

#endif  // HINV_INVENTORY_PROCEDURES_H_
