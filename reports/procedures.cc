// The five reports of the main menu, each one row of the report run.
#include "reports/procedures.h"

#include "reports/report_run.h"

namespace hinv::rpt {

void RPT_FULL() { RunReport(kFullInventory); }
void PRINT_SER() { RunReport(kSerialNumbers); }
void RPT_INV_I() { RunReport(kByCover); }
void RPT_OWN() { RunReport(kByOwner); }
void RPT_LOC() { RunReport(kByLocation); }

}  // namespace hinv::rpt
