// Registration of every benchmark of a run, in the order they run.
#ifndef HINV_BENCH_BENCHMARKS_H_
#define HINV_BENCH_BENCHMARKS_H_

#include <cstdint>
#include <vector>

#include "bench/datasets.h"

namespace hinv::bench {

struct BenchOptions {
  std::vector<uint32_t> sizes;
  int samples = 300;  // timed durable writes per operation and store
};

// Benchmark names are "operation/engine/size".
void RegisterBenchmarks(Datasets* sets, const BenchOptions& options);

}  // namespace hinv::bench

#endif  // HINV_BENCH_BENCHMARKS_H_
