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
#include <map>
#include <string>

#include "bench/datasets.h"

namespace hinv::bench {

// The child side: runs scenario mode ("startup", "browse", "report") on
// the data files of dir and prints "name value" lines. Returns the exit
// status.
int RunAppScenario(const std::string& mode, const std::string& dir);

// Runs a scenario in a child process (this program started again with
// --hinv_app=mode); its "name value" lines.
bool RunChild(const std::string& program, const std::string& mode,
              const std::string& dir, std::map<std::string, std::string>* out,
              std::string* error);
// A value of those lines as a number, 0 when missing.
double Num(const std::map<std::string, std::string>& m, const char* key);

// Adds the reference records of a small household to the items of dir,
// replacing any: 20 locations, 6 owners, 10 cover types, 5 insurers and a
// policy per cover type in force from 1970 to 2099.
bool AddReferenceRecords(const std::string& dir, std::string* error);

// Registers "app/HINV/size": on the HINV store of that size (after the
// engine benchmarks), adds the reference records and measures the figures
// in child processes of program (the path of this executable).
void RegisterAppFigures(Datasets* sets, uint32_t size,
                        const std::string& program);

}  // namespace hinv::bench

#endif  // HINV_BENCH_APP_FIGURES_H_
