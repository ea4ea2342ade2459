// Procedures not built yet return at once.
#include "reports/procedures.h"

namespace hinv::rpt {

void RPT_FULL() {}
void PRINT_SER() {}
void RPT_INV_I() {}
void RPT_OWN() {}
void RPT_LOC() {}
void REP_DEV() {}

}  // namespace hinv::rpt
