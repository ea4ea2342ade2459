/*
 * Collects the results of the benchmark runs and turns them into one comparison table at the end.
 * ReportRuns files each usable run under its name, made of operation, engine and size, and notes
 * the sizes in the order they appear. Finalize then looks the results up by that name, reduces
 * each to one figure, and prints HINV beside its opponent with a ratio and a limit. Results that
 * are absent lead to a skipped row, a dash or "not measured", and a missed limit changes only the
 * text. The table is complete only if Finalize comes after the last run.
 */
#include "bench/table_reporter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace hinv::bench {

namespace {

// Chooses the figure that Value takes from a result: kTime is the time of the run, the others are
// counters that the benchmark has to supply.
enum class Metric { kTime, kP50, kP99, kBytes };
// kFaster compares with the quicker of rollback and WAL, row by row and size by size; the fair
// setup takes part only where kFair asks for it.
enum class Versus { kFaster, kRollback, kWal, kFair };

// One line of the main table for each size. op is the first part of the result names, so several
// rows can show the same runs by another metric or against another opponent.
struct Row {
  const char* label;
  const char* op;
  Metric metric;
  Versus versus;
  double target;  // highest ratio HINV / SQLite allowed at 1,000,000; 0 none
};

// Printed in this order. Ratios are HINV divided by SQLite, so lower is better: 0.25 for the bulk
// load allows HINV a quarter of SQLite's time.
const Row kRows[] = {
    {"bulk load", "load", Metric::kTime, Versus::kFaster, 0.25},
    {"bytes on disk per item", "load", Metric::kBytes, Versus::kFaster, 0},
    {"durable add p50 vs rollback", "add", Metric::kP50, Versus::kRollback,
     0.2},
    {"durable add p50 vs WAL", "add", Metric::kP50, Versus::kWal, 1.0},
    {"durable add p99", "add", Metric::kP99, Versus::kFaster, 0},
    {"durable change p50", "change", Metric::kP50, Versus::kFaster, 0},
    {"durable change p99", "change", Metric::kP99, Versus::kFaster, 0},
    {"durable delete p50", "delete", Metric::kP50, Versus::kFaster, 0},
    {"durable delete p99", "delete", Metric::kP99, Versus::kFaster, 0},
    {"durable add p50 vs fair", "add", Metric::kP50, Versus::kFair, 0},
    {"durable change p50 vs fair", "change", Metric::kP50, Versus::kFair, 0},
    {"list page, typed start (+16)", "list_page", Metric::kTime,
     Versus::kFaster, 0.2},
    {"list page, typed, vs fair", "list_page", Metric::kTime, Versus::kFair,
     0.2},
    {"list page, any start (+16)", "list_page_spread", Metric::kTime,
     Versus::kFaster, 0.2},
    {"locator search", "locate", Metric::kTime, Versus::kFaster, 0},
    {"locator search vs fair", "locate", Metric::kTime, Versus::kFair, 0.25},
    {"full scan in key order", "scan_key", Metric::kTime, Versus::kFaster,
     0.25},
    {"key-order scan vs fair", "scan_key", Metric::kTime, Versus::kFair, 0.08},
    {"totals pass, physical order", "scan_physical", Metric::kTime,
     Versus::kFaster, 0.5},
    {"totals pass vs fair", "scan_physical", Metric::kTime, Versus::kFair, 0},
    {"reorganise vs VACUUM+REINDEX", "reorganise", Metric::kTime,
     Versus::kFaster, 0.2},
    {"key rebuild vs REINDEX", "rebuild_keys", Metric::kTime, Versus::kFaster,
     0},
    {"bytes per item after reorganise", "reorganise", Metric::kBytes,
     Versus::kFaster, 0},
};

// The unit is chosen before rounding, so 1500 gives "1.5 us" but 999.6 gives "1000 ns".
std::string FormatTime(double ns) {
  char buf[32];
  if (ns < 1e3)
    std::snprintf(buf, sizeof buf, "%.0f ns", ns);
  else if (ns < 1e6)
    std::snprintf(buf, sizeof buf, "%.1f us", ns / 1e3);
  else if (ns < 1e9)
    std::snprintf(buf, sizeof buf, "%.1f ms", ns / 1e6);
  else
    std::snprintf(buf, sizeof buf, "%.2f s", ns / 1e9);
  return buf;
}

std::string Format(Metric m, double v) {
  if (m != Metric::kBytes) return FormatTime(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f B", v);
  return buf;
}

// Puts a comma wherever the number of digits still to come is a multiple of three. In "1000000"
// that is at i = 1 (six left) and i = 4 (three left), giving "1,000,000"; the test of i prevents a
// comma in front.
std::string Group(const std::string& digits) {
  std::string out;
  int n = int(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Gives false, leaving *out as it was, when the counter for the metric is absent. For kTime it
// always succeeds, because ns is there to fall back on.
bool Value(const std::map<std::string, double>& counters, double ns, Metric m,
           double* out) {
  const char* key = m == Metric::kP50     ? "p50_ns"
                    : m == Metric::kP99   ? "p99_ns"
                    : m == Metric::kBytes ? "bytes_per_item"
                                          : nullptr;
  // Only kTime has no counter name of its own.
  if (!key) {
    // The median of the samples where the benchmark took them.
    auto median = counters.find("median_ns");
    *out = median != counters.end() ? median->second : ns;
    return true;
  }
  auto it = counters.find(key);
  if (it == counters.end()) return false;
  *out = it->second;
  return true;
}

// The widths are minimums: a longer text is not cut but pushes the rest of its line to the right.
// The dashed rules in Finalize and PrintTargetRows are each two wider than the column, for the
// blanks around it, so both must change together with this format.
void PrintLine(std::ostringstream& out, const std::string& op,
               const std::string& size, const std::string& hinv,
               const std::string& sqlite, const std::string& ratio,
               const std::string& target) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "| %-33s | %9s | %10s | %-18s | %6s | %-14s |",
                op.c_str(), size.c_str(), hinv.c_str(), sqlite.c_str(),
                ratio.c_str(), target.c_str());
  out << buf << "\n";
}

// A figure against its opponent or limit, with the verdict ("<= T met" or
// "<= T MISSED") unless told otherwise; "not measured" without both.
void PrintRatioLine(std::ostringstream& out, const std::string& label,
                    const std::string& size, double hinv, double other,
                    const char* what, double target, bool verdict = true) {
  // Counter and Get give 0 for a figure that is absent, so this test catches missing results and
  // also keeps the division below from a zero divisor. HINV's own time is still shown if only the
  // other one is missing.
  if (hinv <= 0 || other <= 0) {
    PrintLine(out, label, size, hinv > 0 ? FormatTime(hinv) : "-", "-", "-",
              "not measured");
    return;
  }
  char ratio[32], goal[48];
  std::snprintf(ratio, sizeof ratio, "%.3f", hinv / other);
  // The verdict compares the full ratio, not the three decimals shown: 1.2004 against a target of
  // 1.2 prints as 1.200 and is still MISSED.
  std::snprintf(goal, sizeof goal, "<= %.2f%s", target,
                !verdict                 ? ""
                : hinv / other <= target ? " met"
                                         : " MISSED");
  PrintLine(out, label, size, FormatTime(hinv), FormatTime(other) + " " + what,
            ratio, goal);
}

// An absent counter becomes 0, which PrintRatioLine shows as "not measured".
double Counter(const std::map<std::string, double>& counters, const char* key) {
  auto it = counters.find(key);
  return it == counters.end() ? 0 : it->second;
}

}  // namespace

bool TableReporter::ReportContext(const Context& context) {
  if (verbose_) return ConsoleReporter::ReportContext(context);
  // False would tell the library not to go on with the benchmarks.
  return true;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  if (verbose_) ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    std::string name = run.run_name.function_name;
    // A failed run is counted and named at once but not stored, so the table treats it as if it
    // had not been measured.
    if (run.error_occurred) {
      ++errors_;
      GetErrorStream() << "FAILED " << run.benchmark_name() << ": "
                       << run.error_message << std::endl;
      continue;
    }
    // Repeated benchmarks also report aggregates such as mean and deviation. They are skipped, as
    // they would otherwise overwrite the measured run.
    if (run.run_type != Run::RT_Iteration) continue;
    Result r;
    // The adjusted time is per iteration in the run's own unit, and the multiplier is the number
    // of those units in a second. 2.5 in milliseconds is thus 2.5 / 1000 * 1e9 = 2,500,000 ns.
    r.ns = run.GetAdjustedRealTime() /
           benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    for (const auto& [key, counter] : run.counters)
      r.counters[key] = counter.value;
    // A later run with the same name replaces the earlier one, so with repetitions the last one
    // counts.
    results_[name] = r;
    // The size is the text after the last slash: "add/HINV/1000000" gives "1000000".
    std::string size = name.substr(name.rfind('/') + 1);
    // Size 0 belongs to the raw disk measurements, which have no number of items and must not
    // produce table rows. The sizes keep the order of their first appearance, and PrintTargetRows
    // takes the last as the largest, so the benchmarks have to run in ascending size.
    if (size != "0" &&
        std::find(sizes_.begin(), sizes_.end(), size) == sizes_.end())
      sizes_.push_back(size);
    // Progress goes to the error stream, which leaves the output stream to the table.
    if (!verbose_)
      GetErrorStream() << "  " << name << "  " << FormatTime(r.ns) << std::endl;
  }
}

// The figures of the whole program, against their own baselines.
void TableReporter::PrintProgramRows(std::ostringstream& out) const {
  for (const std::string& size : sizes_) {
    // One result carries the figures of the whole scenario as counters; a size without it gets no
    // program rows.
    const Result* r = Find("app", "HINV", size);
    if (!r) continue;
    auto get = [r](const char* key) {
      auto it = r->counters.find(key);
      return it == r->counters.end() ? 0.0 : it->second;
    };
    // The limits apply at this size alone. Other sizes show the limit without "met" or "MISSED",
    // so a small run is not judged by it.
    bool at_target_size = size == "1000000";
    auto verdict = [at_target_size](bool met, const char* target) {
      std::string t = target;
      if (at_target_size) t += met ? " met" : " MISSED";
      return t;
    };
    auto ratio = [](double a, double b) {
      char buf[32];
      // Without a baseline the ratio prints as 0.000 instead of dividing by zero.
      std::snprintf(buf, sizeof buf, "%.3f", b > 0 ? a / b : 0);
      return std::string(buf);
    };
    std::string n = Group(size);
    double up = get("startup_ns"), up0 = get("startup_empty_ns");
    // The limit is tested by multiplying the baseline, not by dividing, so this needs no guard
    // against zero: with an empty start of 10 ms, 12 ms is the highest time that meets it.
    PrintLine(out, "start-up to menu (vs empty)", n, FormatTime(up),
              FormatTime(up0) + " (empty)", ratio(up, up0),
              verdict(up <= 1.2 * up0, "<= 1.20"));
    double rep = get("report_ns"), plain = get("report_plain_ns");
    char label[64];
    // Megabytes here are 1,000,000 bytes, unlike those of the mb helper below, which are 1024 *
    // 1024.
    std::snprintf(label, sizeof label, "Full Inventory report (%.1f MB)",
                  get("report_bytes") / 1e6);
    PrintLine(out, label, n, FormatTime(rep), FormatTime(plain) + " (fwrite)",
              ratio(rep, plain), verdict(rep <= 1.2 * plain, "<= 1.20"));
    // The same report time as above against a second baseline; the leading blanks of the label
    // mark it as a detail of the line before.
    double blocks = get("report_block_ns");
    PrintLine(out, "  same bytes, 64 KiB write()s", n, FormatTime(rep),
              FormatTime(blocks) + " (blocks)", ratio(rep, blocks),
              verdict(rep <= 4 * blocks, "<= 4.00"));
    // The four inventory browses, in the order the scenario runs them.
    static const char* const kBrowses[] = {"cover", "owner", "location",
                                           "description"};
    // The counters are numbered, not named: browse_open_ns_0 belongs to the first entry of
    // kBrowses. Changing the order of that array would put the times under the wrong labels.
    for (int b = 0; b < 4; ++b) {
      std::string k = std::to_string(b);
      PrintLine(out, std::string("open the ") + kBrowses[b] + " browse", n,
                FormatTime(get(("browse_open_ns_" + k).c_str())), "-", "-", "");
    }
    for (int b = 0; b < 4; ++b) {
      std::string k = std::to_string(b);
      double key = get(("browse_key_ns_" + k).c_str());
      // The time is in nanoseconds, so 16e6 is 16 ms. The figure is the slowest key, so one slow
      // key is enough to miss the limit.
      PrintLine(out, std::string("slowest list key, ") + kBrowses[b], n,
                FormatTime(key), "-", "-", verdict(key < 16e6, "< 16 ms"));
    }
    auto mb = [](double bytes) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f MB", bytes / (1024.0 * 1024.0));
      return std::string(buf);
    };
    // Peak RSS counts the pages of the mapped data file the program has
    // touched; the anonymous and file-backed peaks (sampled at each wait
    // for a key) show how much of it is the program's own memory.
    double rss = get("browse_rss_bytes");
    PrintLine(out, "peak memory (RSS) while browsing", n, mb(rss), "-", "-",
              verdict(rss < 32.0 * 1024 * 1024, "< 32 MB"));
    PrintLine(out, "  anonymous part, browsing", n,
              mb(get("browse_rss_anon_bytes")), "-", "-", "");
    PrintLine(out, "  file-backed part, browsing", n,
              mb(get("browse_rss_file_bytes")), "-", "-", "");
    PrintLine(out, "peak memory (RSS), report", n, mb(get("report_rss_bytes")),
              "-", "-", "");
    PrintLine(out, "  anonymous part, report", n,
              mb(get("report_rss_anon_bytes")), "-", "-", "");
    PrintLine(out, "  file-backed part, report", n,
              mb(get("report_rss_file_bytes")), "-", "-", "");
  }
  // Called once after the loop, because it goes through the sizes itself and also covers those
  // that have no program result.
  PrintExchangeRows(out);
}

// Export and import of the demo household against the engine's bulk load
// of the same items.
void TableReporter::PrintExchangeRows(std::ostringstream& out) const {
  for (const std::string& size : sizes_) {
    const Result* r = Find("exchange", "HINV", size);
    if (!r) continue;
    auto get = [r](const std::string& key) {
      auto it = r->counters.find(key);
      return it == r->counters.end() ? 0.0 : it->second;
    };
    // The load time comes from the exchange result itself, not from the separate load benchmark,
    // so both sides of the ratio belong to the same run.
    const double load = get("load_ns");
    for (const char* kind : {"json", "csv"}) {
      for (const char* step : {"export", "import"}) {
        // Composes names such as "export_json_ns", so the words in the two lists must match the
        // counters exactly.
        const double t = get(std::string(step) + "_" + kind + "_ns");
        char label[64], ratio[32], target[32];
        // The conversion to std::string makes this a comparison of texts; two char pointers would
        // be compared by address.
        std::snprintf(label, sizeof label, "%s %s vs bulk load", step,
                      std::string(kind) == "json" ? "JSON" : "CSV");
        std::snprintf(ratio, sizeof ratio, "%.3f", load > 0 ? t / load : 0);
        // The verdict is added at the target size only. With a load of 3 s, an export of 6 s still
        // meets the limit and 6.1 s misses it.
        std::snprintf(target, sizeof target, "<= 2.00%s",
                      size != "1000000" ? ""
                      : t <= 2 * load   ? " met"
                                        : " MISSED");
        PrintLine(out, label, Group(size), FormatTime(t),
                  FormatTime(load) + " (load)", ratio, target);
      }
    }
  }
}

// The command-line reports: the Claim Schedule against the Full Inventory
// of the same household, and the Full Inventory to the PDF device against
// the same report to a file, each against its limit.
void TableReporter::PrintReportToolRows(std::ostringstream& out) const {
  for (const std::string& size : sizes_) {
    const std::string n = Group(size);
    // The two reports are looked up separately, so a size for which only one of them ran still
    // gets that line.
    if (const Result* r = Find("claim", "HINV", size)) {
      const double claim = Counter(r->counters, "claim_ns");
      const double full = Counter(r->counters, "full_ns");
      char label[64];
      std::snprintf(label, sizeof label, "Claim Schedule (%.0f pages)",
                    Counter(r->counters, "claim_pages"));
      // The target is set at 1,000,000 items.
      PrintRatioLine(out, label, n, claim, full, "(full)", 1.2,
                     size == "1000000");
    }
    if (const Result* r = Find("pdf", "HINV", size)) {
      char label[64];
      std::snprintf(label, sizeof label, "Full Inventory as PDF (%.0f pp.)",
                    Counter(r->counters, "pages"));
      // No size test here: the verdict parameter keeps its default, so the PDF limit is judged at
      // whatever size was measured.
      PrintRatioLine(out, label, n, Counter(r->counters, "pdf_ns"),
                     Counter(r->counters, "file_ns"), "(file)", 5.0);
    }
  }
}

// Returns 0 for a missing result as well as for a missing counter; callers take 0 as "not
// measured". A null counter asks for the time instead, which is the median where the benchmark
// recorded one.
double TableReporter::Get(const std::string& op, const std::string& engine,
                          const std::string& size, const char* counter) const {
  const Result* r = Find(op, engine, size);
  if (!r) return 0;
  if (counter == nullptr) {
    double v = 0;
    return Value(r->counters, r->ns, Metric::kTime, &v) ? v : 0;
  }
  auto it = r->counters.find(counter);
  return it == r->counters.end() ? 0 : it->second;
}

// The targets of this round, each against its opponent or physical limit
// measured in the same run, at the largest size run (the targets are set
// at 1,000,000 items).
void TableReporter::PrintTargetRows(std::ostringstream& out) const {
  if (sizes_.empty()) return;
  // The size that first appeared last, which is the largest if the benchmarks ran in ascending
  // order.
  const std::string size = sizes_.back();
  const std::string n = Group(size);
  out << "\nTargets at " << n << " items (medians; met/MISSED)\n\n";
  PrintLine(out, "target", "size", "HINV", "opponent / limit", "ratio",
            "target");
  out << "|" << std::string(35, '-') << "|" << std::string(11, '-') << "|"
      << std::string(12, '-') << "|" << std::string(20, '-') << "|"
      << std::string(8, '-') << "|" << std::string(16, '-') << "|\n";
  // Works like PrintRatioLine but always gives a verdict, even if the largest size of the run is
  // below 1,000,000, and can demand a ratio strictly below the target.
  auto row = [&](const char* label, double hinv, double other, const char* what,
                 double target, bool below = false) {
    if (hinv <= 0 || other <= 0) {
      PrintLine(out, label, n, hinv > 0 ? FormatTime(hinv) : "-", "-", "-",
                "not measured");
      return;
    }
    char ratio[32], goal[48];
    std::snprintf(ratio, sizeof ratio, "%.3f", hinv / other);
    // At a ratio of exactly 1.00, a target of 1.00 is met in the inclusive form and missed in the
    // strict one.
    bool met = below ? hinv / other < target : hinv / other <= target;
    std::snprintf(goal, sizeof goal, "%s %.2f %s", below ? "<" : "<=", target,
                  met ? "met" : "MISSED");
    PrintLine(out, label, n, FormatTime(hinv), FormatTime(other) + " " + what,
              ratio, goal);
  };
  const double report = Get("app", "HINV", size, "report_ns");
  row("report vs fwrite per line", report,
      Get("app", "HINV", size, "report_plain_ns"), "(fwrite)", 1.2);
  row("report vs 64 KiB write()s", report,
      Get("app", "HINV", size, "report_block_ns"), "(blocks)", 4.0);
  // The null counter selects the time of the run; the durable writes further down name their p50
  // counters instead.
  const double scan = Get("scan_key", "HINV", size, nullptr);
  row("key-order scan vs fair SQLite", scan,
      Get("scan_key", "SQLite-fair", size, nullptr), "(fair)", 0.08);
  row("key-order scan vs RAM gather", scan, Get("gather", "raw", size, nullptr),
      "(gather)", 2.5);
  row("list page, typed, vs fair SQLite",
      Get("list_page", "HINV", size, nullptr),
      Get("list_page", "SQLite-fair", size, nullptr), "(fair)", 0.2);
  row("locator search vs fair SQLite", Get("locate", "HINV", size, nullptr),
      Get("locate", "SQLite-fair", size, nullptr), "(fair)", 0.25);
  // The raw append time is a counter of the same add benchmark, so both were measured under the
  // same conditions.
  const double add = Get("add", "HINV", size, "p50_ns");
  row("durable add p50 vs raw append", add,
      Get("add", "HINV", size, "raw_p50_ns"), "(append)", 1.05);
  // The same two figures as the line before under a stricter limit: a ratio of 1.02 meets 1.05
  // there but misses this one.
  row("durable add p50 below the append", add,
      Get("add", "HINV", size, "raw_p50_ns"), "(append)", 1.0, true);
  row("durable change p50 vs raw rewrite",
      Get("change", "HINV", size, "p50_ns"),
      Get("change", "HINV", size, "raw_rewrite_p50_ns"), "(rewr.)", 2.2);
  row("claim schedule vs Full Inventory",
      Get("claim", "HINV", size, "claim_ns"),
      Get("claim", "HINV", size, "full_ns"), "(full)", 1.2);
  // The PDF figure is taken on the smallest household of the run.
  for (const std::string& small : sizes_) {
    // Sizes without a PDF result are passed over, and the break after the first hit keeps this to
    // a single line. If no size has one, the line is left out.
    if (!Find("pdf", "HINV", small)) continue;
    PrintRatioLine(out, "PDF device vs file device", Group(small),
                   Get("pdf", "HINV", small, "pdf_ns"),
                   Get("pdf", "HINV", small, "file_ns"), "(file)", 5.0);
    break;
  }
  // One load time serves as the divisor for all four lines below; if it is missing, each of them
  // shows "not measured".
  const double load = Get("exchange", "HINV", size, "load_ns");
  row("export JSON vs bulk load",
      Get("exchange", "HINV", size, "export_json_ns"), load, "(load)", 2.0);
  row("import JSON vs bulk load",
      Get("exchange", "HINV", size, "import_json_ns"), load, "(load)", 2.0);
  row("export CSV vs bulk load", Get("exchange", "HINV", size, "export_csv_ns"),
      load, "(load)", 2.0);
  row("import CSV vs bulk load", Get("exchange", "HINV", size, "import_csv_ns"),
      load, "(load)", 2.0);
  const double rss = Get("app", "HINV", size, "browse_rss_bytes");
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.1f MB", rss / (1024.0 * 1024.0));
  // An absent counter arrives as 0 and must not pass as a small memory footprint, so it counts
  // neither as met nor as missed.
  bool rss_met = rss > 0 && rss <= 32.0 * 1024 * 1024;
  PrintLine(out, "peak RSS, four browses walked", n, rss > 0 ? mb : "-", "-",
            "-",
            rss > 0 ? (rss_met ? "<= 32 MB met" : "<= 32 MB MISSED")
                    : "not measured");
}

// The pointer refers to the entry inside results_ and is not the caller's to free. Null means that
// no such run was stored, whether it failed or never took place.
const TableReporter::Result* TableReporter::Find(
    const std::string& op, const std::string& engine,
    const std::string& size) const {
  auto it = results_.find(op + "/" + engine + "/" + size);
  return it == results_.end() ? nullptr : &it->second;
}

void TableReporter::Finalize() {
  // All the text is gathered here first, so the output stream and the file receive exactly the
  // same table.
  std::ostringstream out;
  out << "\n" << header_ << "\n\n";
  PrintLine(out, "operation", "size", "HINV", "SQLite", "ratio", "target");
  out << "|" << std::string(35, '-') << "|" << std::string(11, '-') << "|"
      << std::string(12, '-') << "|" << std::string(20, '-') << "|"
      << std::string(8, '-') << "|" << std::string(16, '-') << "|\n";
  for (const Row& row : kRows) {
    for (const std::string& size : sizes_) {
      const Result* h = Find(row.op, "HINV", size);
      const Result* rb = Find(row.op, "SQLite-rollback", size);
      const Result* wal = Find(row.op, "SQLite-WAL", size);
      const Result* fair = Find(row.op, "SQLite-fair", size);
      double hv, rv = 0, wv = 0, fv = 0;
      // HINV's figure is the one thing a row cannot do without; no row is printed for a size where
      // it is absent.
      if (!h || !Value(h->counters, h->ns, row.metric, &hv)) continue;
      // The && leaves the value at 0 and the flag false when the result or its counter is missing,
      // so the flags, not the values, tell whether an opponent was measured.
      bool have_rb = rb && Value(rb->counters, rb->ns, row.metric, &rv);
      bool have_wal = wal && Value(wal->counters, wal->ns, row.metric, &wv);
      bool have_fair = fair && Value(fair->counters, fair->ns, row.metric, &fv);
      // For kFaster, WAL is used if it was measured and rollback is either missing or slower; a
      // tie goes to rollback. With 900 ns for rollback and 400 ns for WAL, the row is compared
      // with WAL and marked (WAL).
      bool use_wal =
          row.versus == Versus::kWal ||
          (row.versus == Versus::kFaster && have_wal && (!have_rb || wv < rv));
      bool have = row.versus == Versus::kFair ? have_fair
                  : use_wal                   ? have_wal
                                              : have_rb;
      double sv = row.versus == Versus::kFair ? fv : use_wal ? wv : rv;
      const char* which = row.versus == Versus::kFair ? " (fair)"
                          : use_wal                   ? " (WAL)"
                                                      : " (rb)";
      // Rows against the fair setup disappear when it was not run, while the other rows stay and
      // show a dash for SQLite.
      if (row.versus == Versus::kFair && !have) continue;
      std::string sqlite = have ? Format(row.metric, sv) + which : "-";
      std::string ratio = "-";
      std::string target;
      // A ratio needs an opponent above zero. Without one the target column stays empty as well,
      // so no limit appears that was not tested.
      if (have && sv > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", hv / sv);
        ratio = buf;
        if (row.target > 0) {
          std::snprintf(buf, sizeof buf, "<= %.2f", row.target);
          target = buf;
          if (size == "1000000")
            target += hv / sv <= row.target ? " met" : " MISSED";
        }
      }
      PrintLine(out, row.label, Group(size), Format(row.metric, hv), sqlite,
                ratio, target);
    }
  }
  // The floor under a durable add, and the add measured against it.
  const Result* append = Find("raw_append_sync", "raw", "0");
  const Result* overwrite = Find("raw_overwrite_sync", "raw", "0");
  // Both results are stored under size 0, and the time passed to Value can be 0 because a p50 is
  // read from its counter.
  double a = 0, o = 0;
  if (append && Value(append->counters, 0, Metric::kP50, &a))
    PrintLine(out, "raw 75 B append + fdatasync p50", "-", FormatTime(a), "-",
              "-", "");
  if (overwrite && Value(overwrite->counters, 0, Metric::kP50, &o))
    PrintLine(out, "raw 75 B rewrite + fdatasync p50", "-", FormatTime(o), "-",
              "-", "");
  // Each add benchmark also timed a raw append + fdatasync between its
  // adds, under the same load on the disk: the add against that.
  for (const std::string& size : sizes_) {
    const Result* add = Find("add", "HINV", size);
    double p50, floor;
    if (!add || !Value(add->counters, 0, Metric::kP50, &p50)) continue;
    auto it = add->counters.find("raw_p50_ns");
    // Without a positive raw time there is nothing to divide by, so the size is skipped.
    if (it == add->counters.end() || it->second <= 0) continue;
    floor = it->second;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", p50 / floor);
    std::string target = "<= 1.50";
    if (size == "1000000") target += p50 / floor <= 1.5 ? " met" : " MISSED";
    PrintLine(out, "durable add p50 / raw append", Group(size), FormatTime(p50),
              FormatTime(floor) + " (raw)", buf, target);
  }
  for (const std::string& size : sizes_) {
    // Get gives 0 where the gather was not run, and no line is printed for that size.
    double g = Get("gather", "raw", size, nullptr);
    if (g > 0)
      PrintLine(out, "RAM gather in key order + CRC", Group(size),
                FormatTime(g), "-", "-", "");
  }
  // These three append to the same text, so the order of the calls is the order of the sections.
  PrintProgramRows(out);
  PrintReportToolRows(out);
  PrintTargetRows(out);
  if (errors_) out << "\n" << errors_ << " benchmark(s) FAILED (see above)\n";
  GetOutputStream() << out.str();
  GetOutputStream().flush();
  if (!table_file_.empty()) {
    std::ofstream file(table_file_);
    file << out.str();
    // A file that could not be opened is noticed here too, since writing to a failed stream does
    // nothing and leaves it failed.
    if (!file) GetErrorStream() << "cannot write " << table_file_ << "\n";
  }
}

}  // namespace hinv::bench
