// Procedures not built yet return at once.
#include "reference/procedures.h"

namespace hinv::ref {

void UPDATE_ROOM() {}
void UPDATE_OWNER() {}
void UPDATE_INS() {}
void UPDATE_INSUR() {}
void UPDATE_POL() {}

}  // namespace hinv::ref
