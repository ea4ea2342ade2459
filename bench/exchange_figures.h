// Export and import against the bulk load of the same items: the demo
// household of a size, its items bulk loaded by the engine into an empty
// folder, then `hinv export` to JSON and CSV and `hinv import` of each into
// an empty folder, each run a few times (medians), in this process, through
// the same Env as every other figure.
#ifndef HINV_BENCH_EXCHANGE_FIGURES_H_
#define HINV_BENCH_EXCHANGE_FIGURES_H_

#include <cstdint>

#include "bench/datasets.h"

namespace hinv::bench {

// Registers "exchange/HINV/size" (counters load_ns, export_json_ns,
// import_json_ns, export_csv_ns, import_csv_ns).
void RegisterExchangeFigures(Datasets* sets, uint32_t size);

}  // namespace hinv::bench

#endif  // HINV_BENCH_EXCHANGE_FIGURES_H_
