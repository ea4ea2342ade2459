#include "inventory/item_form.h"

namespace hinv::inv {

void GET_ITEM() {}

}  // namespace hinv::inv
