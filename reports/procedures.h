// The five reports and the report device of the main menu.
#ifndef HINV_REPORTS_PROCEDURES_H_
#define HINV_REPORTS_PROCEDURES_H_

namespace hinv::rpt {

void RPT_FULL();
void PRINT_SER();
void RPT_INV_I();
void RPT_OWN();
void RPT_LOC();
void REP_DEV();
// The Claim Schedule (F6 on the main menu): its form, then the report.
void RPT_CLAIM();

}  // namespace hinv::rpt

#endif  // HINV_REPORTS_PROCEDURES_H_
