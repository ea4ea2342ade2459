// hinv_bench: HINV's storage engine against SQLite on the ITEM file.
//
//   hinv_bench [--hinv_sizes=10000,100000,1000000] [--hinv_samples=300]
//              [--hinv_dir=.] [--hinv_table=FILE] [--hinv_keep]
//              [--hinv_verbose]
//              [--benchmark_* flags]
//
// The stores live in a fresh folder under --hinv_dir (default the current
// folder, so on the disk the program is run on; never a RAM disk unless
// asked for). It is removed at the end unless --hinv_keep. The table goes to
// standard output (and to FILE), progress to standard error. Exit status 1 when
// any benchmark failed, its reason on standard error.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/app_figures.h"
#include "bench/benchmarks.h"
#include "bench/claim_figures.h"
#include "bench/datasets.h"
#include "bench/deferred_sync_env.h"
#include "bench/exchange_figures.h"
#include "bench/table_reporter.h"
#include "runtime/storage/data_file.h"

namespace {

struct Flags {
  hinv::bench::BenchOptions options;
  std::string dir = ".";
  std::string table_file;
  bool keep = false;
  bool verbose = false;
  bool app = true;
};

bool ParseSizes(const char* text, std::vector<uint32_t>* sizes) {
  sizes->clear();
  while (*text) {
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    if (end == text || n == 0 || n > 10000000) return false;
    sizes->push_back(uint32_t(n));
    text = *end == ',' ? end + 1 : end;
    if (*end && *end != ',') return false;
  }
  return !sizes->empty();
}

// Takes the --hinv_ flags out of argv, leaving the benchmark library's.
bool ParseFlags(int* argc, char** argv, Flags* flags) {
  flags->options.sizes = {10000, 100000, 1000000};
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* a = argv[i];
    auto value = [a](const char* name) -> const char* {
      size_t n = std::strlen(name);
      return std::strncmp(a, name, n) == 0 && a[n] == '=' ? a + n + 1 : nullptr;
    };
    if (const char* v = value("--hinv_sizes")) {
      if (!ParseSizes(v, &flags->options.sizes)) return false;
    } else if (const char* v = value("--hinv_samples")) {
      flags->options.samples = std::atoi(v);
      if (flags->options.samples < 1) return false;
    } else if (const char* v = value("--hinv_table")) {
      flags->table_file = v;
    } else if (const char* v = value("--hinv_dir")) {
      flags->dir = v;
    } else if (std::strcmp(a, "--hinv_keep") == 0) {
      flags->keep = true;
    } else if (std::strcmp(a, "--hinv_no_app") == 0) {
      flags->app = false;
    } else if (std::strcmp(a, "--hinv_verbose") == 0) {
      flags->verbose = true;
    } else if (std::strncmp(a, "--hinv_", 7) == 0) {
      return false;
    } else {
      argv[out++] = argv[i];
    }
  }
  *argc = out;
  return true;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  return "unknown CPU";
}

std::string Header(const std::string& root) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "HINV engine vs SQLite %s (synchronous=FULL, commit per "
                "write); %s, %ld cores; stores in %s",
                sqlite3_libversion(), CpuModel().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), root.c_str());
  return buf;
}

void Usage(FILE* to, const char* program) {
  std::fprintf(
      to,
      "usage: %s [--hinv_sizes=N,N,...] [--hinv_samples=N] [--hinv_dir=DIR]\n"
      "          [--hinv_table=FILE] [--hinv_keep] [--hinv_no_app] "
      "[--hinv_verbose]\n"
      "          [--benchmark_filter=REGEX] [other --benchmark_ flags]\n"
      "  --hinv_sizes    item counts to run at (10000,100000,1000000)\n"
      "  --hinv_samples  timed durable writes per operation and store (300)\n"
      "  --hinv_dir      folder under which the stores are made (.)\n"
      "  --hinv_table    also write the table to FILE\n"
      "  --hinv_keep     keep the stores afterwards\n"
      "  --hinv_no_app   leave out the figures of the whole program (the\n"
      "                  program scenarios, the Claim Schedule, the PDF\n"
      "                  device, export and import)\n"
      "  --hinv_verbose  the benchmark library's own lines as well\n"
      "Benchmark names are operation/engine/size.\n",
      program);
}

}  // namespace

// The path of this program, to start it again for the program figures.
std::string SelfPath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

int main(int argc, char** argv) {
  // A child started for one program scenario.
  if (argc == 3 && std::strncmp(argv[1], "--hinv_app=", 11) == 0 &&
      std::strncmp(argv[2], "--hinv_app_dir=", 15) == 0) {
    const std::string mode = argv[1] + 11;
    if (mode.rfind("cli_", 0) == 0)
      return hinv::bench::RunReportScenario(mode, argv[2] + 15);
    return hinv::bench::RunAppScenario(mode, argv[2] + 15);
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 ||
        std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout, argv[0]);
      return 0;
    }
  Flags flags;
  if (!ParseFlags(&argc, argv, &flags)) {
    Usage(stderr, argv[0]);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  std::string pattern = flags.dir + "/hinv-bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    std::perror(pattern.c_str());
    return 1;
  }
  std::string root = std::filesystem::absolute(name.data()).string();

  hinv::bench::DeferredSyncEnv env(hinv::rt::Env::Default());
  hinv::rt::DataFile::SetEnv(&env);
  int errors = 0;
  {
    hinv::bench::Datasets sets(root, &env);
    hinv::bench::RegisterBenchmarks(&sets, flags.options);
    std::string self = SelfPath();
    if (flags.app && !self.empty()) {
      const std::vector<uint32_t>& sizes = flags.options.sizes;
      const uint32_t largest = *std::max_element(sizes.begin(), sizes.end());
      hinv::bench::RegisterAppFigures(&sets, largest, self);
      // The Claim Schedule at the largest size; the PDF device on the
      // smallest household (a PDF page takes far longer than a file's).
      hinv::bench::RegisterClaimFigures(&sets, largest, self);
      hinv::bench::RegisterPdfFigures(
          &sets, *std::min_element(sizes.begin(), sizes.end()), self);
    }
    if (flags.app) {
      const std::vector<uint32_t>& sizes = flags.options.sizes;
      hinv::bench::RegisterExchangeFigures(
          &sets, *std::max_element(sizes.begin(), sizes.end()));
    }
    hinv::bench::TableReporter reporter(flags.verbose, Header(root),
                                        flags.table_file);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    errors = reporter.errors();
  }
  benchmark::Shutdown();
  if (!flags.keep) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return errors ? 1 : 0;
}
