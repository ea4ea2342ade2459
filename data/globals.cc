/*
 * Holds the shared variables; a fresh Globals puts every initial value back.
 */
#include "data/globals.h"

namespace hinv::data {

Globals G;

void ResetGlobals() { G = Globals(); }

}  // namespace hinv::data
