// Procedures not built yet return at once.
#include "inventory/procedures.h"

namespace hinv::inv {

void MAIN_ITEMS() {}
void ITEMS_IN_RNO() {}
void MAIN_ITEMS_I() {}
void SHOW_ITEMS_O() {}

}  // namespace hinv::inv
