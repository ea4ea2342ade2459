// Figures of the command-line reports, each run in a fresh process as
// `hinv report` and `hinv claim` run: the Claim Schedule of every item
// against the Full Inventory of the same household, and the Full Inventory
// to the PDF device against the same report to a file.
#ifndef HINV_BENCH_CLAIM_FIGURES_H_
#define HINV_BENCH_CLAIM_FIGURES_H_

#include <cstdint>
#include <string>

#include "bench/datasets.h"

namespace hinv::bench {

// The child side: runs report mode ("full", "claim", "pdf") on the
// household of dir, to a file under dir/virtual, and prints "name value"
// lines. Returns the exit status.
int RunReportScenario(const std::string& mode, const std::string& dir);

// Registers "claim/HINV/size" (the Claim Schedule against the Full
// Inventory) and "pdf/HINV/size" (the PDF device against the file device)
// on the HINV store of that size, measured in child processes of program
// (the path of this executable).
void RegisterClaimFigures(Datasets* sets, uint32_t size,
                          const std::string& program);
void RegisterPdfFigures(Datasets* sets, uint32_t size,
                        const std::string& program);

}  // namespace hinv::bench

#endif  // HINV_BENCH_CLAIM_FIGURES_H_
