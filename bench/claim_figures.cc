/*
 * Measures command-line report runs from both sides of a process boundary. In the parent, a
 * benchmark body prepares the HINV folder, has Alternate start children in turns, and turns their
 * printed figures into one manual time and several counters. In the child, RunReportScenario times
 * one tool run and prints the lines that Alternate gets back as a map. The mode string ties the
 * two together: main looks for its "cli_" prefix, and it selects the arguments and the output
 * name.
 */
#include "bench/claim_figures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/tools.h"
#include "bench/app_figures.h"

namespace hinv::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every item of the bench household was acquired before 2026 (some were
// disposed of since): the schedule of this day claims what was held then.
constexpr const char* kLossDate = "01/01/2026";

// Runs of each tool in fresh processes, taking turns; medians.
constexpr int kRuns = 5;

// The command line of a mode, writing to out.
std::vector<std::string> ToolArguments(const std::string& mode,
                                       const std::string& out,
                                       const std::string& dir) {
  if (mode == "cli_claim")
    return {"hinv", "claim", "--date", kLossDate, "--to", out, dir};
  // cli_full and cli_pdf share these arguments; what sets the PDF run apart is the .pdf ending
  // that OutputName gives to out.
  return {"hinv", "report", "full", "--to", out, dir};
}

std::string OutputName(const std::string& mode) {
  if (mode == "cli_claim") return "claim.txt";
  if (mode == "cli_pdf") return "full.pdf";
  return "full.txt";
}

// The file's size and its form feeds (pages of a report file).
void DescribeOutput(const std::string& path, bool count_pages) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty and is reported as 0 bytes, which the benchmark
  // bodies turn into a failure.
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  std::printf("bytes %zu\n", bytes.size());
  if (count_pages)
    std::printf("pages %zd\n", std::count(bytes.begin(), bytes.end(), '\f'));
  // A PDF must at least be one.
  std::printf("is_pdf %d\n", bytes.rfind("%PDF-", 0) == 0 ? 1 : 0);
}

// Runs the same figure in turns: a and b alternately kRuns times each; the
// medians of their "run_ns" and the last values of the rest, prefixed.
bool Alternate(const std::string& program, const std::string& dir,
               const std::string& a, const std::string& b,
               std::map<std::string, std::string>* out, std::string* error) {
  std::map<std::string, std::vector<double>> times;
  // Taking turns spreads a slow drift of the machine over both modes instead of favouring one of
  // them.
  for (int i = 0; i < kRuns; ++i) {
    for (const std::string& mode : {a, b}) {
      std::map<std::string, std::string> lines;
      if (!RunChild(program, mode, dir, &lines, error)) return false;
      times[mode].push_back(Num(lines, "run_ns"));
      for (const auto& [key, value] : lines) (*out)[mode + "." + key] = value;
    }
  }
  for (auto& [mode, v] : times) {
    // With kRuns at 5 the middle is index 2: times of 9, 7, 30, 8 and 6 sort to 6, 7, 8, 9, 30 and
    // give 8, so one slow run does not shift the result. This replaces the last run's run_ns
    // copied above.
    std::sort(v.begin(), v.end());
    (*out)[mode + ".run_ns"] = std::to_string(v[v.size() / 2]);
  }
  return true;
}

bool Prepare(Datasets* sets, uint32_t size, std::string* dir,
             std::string* error) {
  Dataset* set = sets->Get(Engine::kHinv, size, error);
  if (!set) return false;
  // Get has made sure the store is loaded; it is closed again because children are about to work
  // on its folder. The path built next must stay the one that Datasets::Slot builds.
  sets->CloseAll();
  *dir = sets->root() + "/HINV-" + std::to_string(size);
  return AddReferenceRecords(*dir, error);
}

void ClaimBody(benchmark::State& state, Datasets* sets, uint32_t size,
               const std::string& program) {
  std::string dir, error;
  std::map<std::string, std::string> out;
  for (auto _ : state) {
    if (!Prepare(sets, size, &dir, &error) ||
        !Alternate(program, dir, "cli_full", "cli_claim", &out, &error))
      return state.SkipWithError(error.c_str());
    // Manual time is in seconds: 2500000000 ns is passed as 2.5.
    state.SetIterationTime(1e-9 * Num(out, "cli_claim.run_ns"));
  }
  state.counters["claim_ns"] = Num(out, "cli_claim.run_ns");
  state.counters["full_ns"] = Num(out, "cli_full.run_ns");
  state.counters["claim_bytes"] = Num(out, "cli_claim.bytes");
  state.counters["claim_pages"] = Num(out, "cli_claim.pages");
  // A tool can exit with status 0 and still leave next to nothing, so an output under 100 bytes
  // fails the benchmark even though it was timed.
  if (Num(out, "cli_claim.bytes") < 100 || Num(out, "cli_full.bytes") < 100)
    state.SkipWithError("a report wrote nothing");
}

void PdfBody(benchmark::State& state, Datasets* sets, uint32_t size,
             const std::string& program) {
  std::string dir, error;
  std::map<std::string, std::string> out;
  for (auto _ : state) {
    if (!Prepare(sets, size, &dir, &error) ||
        !Alternate(program, dir, "cli_full", "cli_pdf", &out, &error))
      return state.SkipWithError(error.c_str());
    state.SetIterationTime(1e-9 * Num(out, "cli_pdf.run_ns"));
  }
  state.counters["pdf_ns"] = Num(out, "cli_pdf.run_ns");
  state.counters["file_ns"] = Num(out, "cli_full.run_ns");
  state.counters["pdf_bytes"] = Num(out, "cli_pdf.bytes");
  // The PDF run prints no page count, so the pages come from the text run of the same report.
  state.counters["pages"] = Num(out, "cli_full.pages");
  if (Num(out, "cli_pdf.is_pdf") != 1 || Num(out, "cli_full.bytes") < 100)
    state.SkipWithError("the report to the PDF or the file wrote nothing");
}

void Register(const std::string& name,
              void (*body)(benchmark::State&, Datasets*, uint32_t,
                           const std::string&),
              Datasets* sets, uint32_t size, const std::string& program) {
  // One iteration is enough, as Alternate repeats the runs itself. The lambda holds its own copy
  // of program because it runs after this call has returned; sets is a plain pointer and must
  // outlive the run.
  benchmark::RegisterBenchmark(
      name.c_str(), [body, sets, size, program](
                        benchmark::State& s) { body(s, sets, size, program); })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int RunReportScenario(const std::string& mode, const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir + "/virtual", ec);
  const std::string out = dir + "/virtual/" + OutputName(mode);
  // Without this, an output left by an earlier run could be described as the result of this one.
  fs::remove(out, ec);
  std::vector<std::string> args = ToolArguments(mode, out, dir);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until RunTool returns. The
  // closing null is not counted in argc.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const int rc = app::RunTool(static_cast<int>(args.size()), argv.data());
  const Clock::time_point end = Clock::now();
  if (rc != 0) {
    std::fprintf(stderr, "%s: exit status %d\n", mode.c_str(), rc);
    return 1;
  }
  std::printf(
      "run_ns %.0f\n",
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start)
                 .count()));
  DescribeOutput(out, mode != "cli_pdf");
  return 0;
}

void RegisterClaimFigures(Datasets* sets, uint32_t size,
                          const std::string& program) {
  Register("claim/HINV/" + std::to_string(size), &ClaimBody, sets, size,
           program);
}

void RegisterPdfFigures(Datasets* sets, uint32_t size,
                        const std::string& program) {
  Register("pdf/HINV/" + std::to_string(size), &PdfBody, sets, size, program);
}

}  // namespace hinv::bench
