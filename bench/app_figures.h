// User-level figures with the whole program, run headless on a folder of
// items: start-up to the main menu, the time each list key of the inventory
// browse takes, peak resident memory while browsing, and the Full Inventory
// report against writing the same bytes with plain buffered output.
//
// Each scenario runs in a fresh process (this program started again with
// --hinv_app=MODE), so start-up and peak memory are the program's own.
#ifndef HINV_BENCH_APP_FIGURES_H_
#define HINV_BENCH_APP_FIGURES_H_

#include <cstdint>
#include <string>

#include "bench/datasets.h"

namespace hinv::bench {

// The child side: runs scenario mode ("startup", "browse", "report") on
// the data files of dir and prints "name value" lines. Returns the exit
// status.
int RunAppScenario(const std::string& mode, const std::string& dir);

// Registers "app/HINV/size": on the HINV store of that size (after the
// engine benchmarks), adds the reference records and measures the figures
// in child processes of program (the path of this executable).
void RegisterAppFigures(Datasets* sets, uint32_t size,
                        const std::string& program);

}  // namespace hinv::bench

#endif  // HINV_BENCH_APP_FIGURES_H_
