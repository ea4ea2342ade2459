#include "bench/table_reporter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace hinv::bench {

namespace {

enum class Metric { kTime, kP50, kP99, kBytes };
enum class Versus { kFaster, kRollback, kWal };

struct Row {
  const char* label;
  const char* op;
  Metric metric;
  Versus versus;
  double target;  // highest ratio HINV / SQLite allowed at 1,000,000; 0 none
};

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
    {"list page, typed start (+16)", "list_page", Metric::kTime,
     Versus::kFaster, 0.2},
    {"list page, any start (+16)", "list_page_spread", Metric::kTime,
     Versus::kFaster, 0.2},
    {"locator search", "locate", Metric::kTime, Versus::kFaster, 0},
    {"full scan in key order", "scan_key", Metric::kTime, Versus::kFaster,
     0.25},
    {"totals pass, physical order", "scan_physical", Metric::kTime,
     Versus::kFaster, 0.5},
    {"reorganise vs VACUUM+REINDEX", "reorganise", Metric::kTime,
     Versus::kFaster, 0.2},
    {"key rebuild vs REINDEX", "rebuild_keys", Metric::kTime, Versus::kFaster,
     0},
    {"bytes per item after reorganise", "reorganise", Metric::kBytes,
     Versus::kFaster, 0},
};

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

std::string Group(const std::string& digits) {
  std::string out;
  int n = int(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool Value(const std::map<std::string, double>& counters, double ns, Metric m,
           double* out) {
  const char* key = m == Metric::kP50   ? "p50_ns"
                    : m == Metric::kP99 ? "p99_ns"
                    : m == Metric::kBytes ? "bytes_per_item"
                                          : nullptr;
  if (!key) {
    *out = ns;
    return true;
  }
  auto it = counters.find(key);
  if (it == counters.end()) return false;
  *out = it->second;
  return true;
}

void PrintLine(std::ostringstream& out, const std::string& op,
               const std::string& size, const std::string& hinv,
               const std::string& sqlite, const std::string& ratio,
               const std::string& target) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "| %-32s | %9s | %10s | %-17s | %6s | %-14s |",
                op.c_str(), size.c_str(), hinv.c_str(), sqlite.c_str(),
                ratio.c_str(), target.c_str());
  out << buf << "\n";
}

}  // namespace

bool TableReporter::ReportContext(const Context& context) {
  if (verbose_) return ConsoleReporter::ReportContext(context);
  return true;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  if (verbose_) ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    std::string name = run.run_name.function_name;
    if (run.error_occurred) {
      ++errors_;
      GetErrorStream() << "FAILED " << run.benchmark_name() << ": " << run.error_message
                       << std::endl;
      continue;
    }
    if (run.run_type != Run::RT_Iteration) continue;
    Result r;
    r.ns = run.GetAdjustedRealTime() /
           benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    for (const auto& [key, counter] : run.counters)
      r.counters[key] = counter.value;
    results_[name] = r;
    std::string size = name.substr(name.rfind('/') + 1);
    if (size != "0" &&
        std::find(sizes_.begin(), sizes_.end(), size) == sizes_.end())
      sizes_.push_back(size);
    if (!verbose_)
      GetErrorStream() << "  " << name << "  " << FormatTime(r.ns)
                       << std::endl;
  }
}

// The figures of the whole program, against their own baselines.
void TableReporter::PrintProgramRows(std::ostringstream& out) const {
  for (const std::string& size : sizes_) {
    const Result* r = Find("app", "HINV", size);
    if (!r) continue;
    auto get = [r](const char* key) {
      auto it = r->counters.find(key);
      return it == r->counters.end() ? 0.0 : it->second;
    };
    bool at_target_size = size == "1000000";
    auto verdict = [at_target_size](bool met, const char* target) {
      std::string t = target;
      if (at_target_size) t += met ? " met" : " MISSED";
      return t;
    };
    auto ratio = [](double a, double b) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.3f", b > 0 ? a / b : 0);
      return std::string(buf);
    };
    std::string n = Group(size);
    double up = get("startup_ns"), up0 = get("startup_empty_ns");
    PrintLine(out, "start-up to menu (vs empty)", n, FormatTime(up),
              FormatTime(up0) + " (empty)", ratio(up, up0),
              verdict(up <= 1.2 * up0, "<= 1.20"));
    double rep = get("report_ns"), plain = get("report_plain_ns");
    char label[64];
    std::snprintf(label, sizeof label, "Full Inventory report (%.1f MB)",
                  get("report_bytes") / 1e6);
    PrintLine(out, label, n, FormatTime(rep), FormatTime(plain) + " (plain)",
              ratio(rep, plain), verdict(rep <= 1.5 * plain, "<= 1.50"));
    // The four inventory browses, in the order the scenario runs them.
    static const char* const kBrowses[] = {"cover", "owner", "location",
                                           "description"};
    for (int b = 0; b < 4; ++b) {
      std::string k = std::to_string(b);
      PrintLine(out, std::string("open the ") + kBrowses[b] + " browse", n,
                FormatTime(get(("browse_open_ns_" + k).c_str())), "-", "-",
                "");
    }
    for (int b = 0; b < 4; ++b) {
      std::string k = std::to_string(b);
      double key = get(("browse_key_ns_" + k).c_str());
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
    PrintLine(out, "peak memory (RSS), report", n,
              mb(get("report_rss_bytes")), "-", "-", "");
    PrintLine(out, "  anonymous part, report", n,
              mb(get("report_rss_anon_bytes")), "-", "-", "");
    PrintLine(out, "  file-backed part, report", n,
              mb(get("report_rss_file_bytes")), "-", "-", "");
  }
}

const TableReporter::Result* TableReporter::Find(
    const std::string& op, const std::string& engine,
    const std::string& size) const {
  auto it = results_.find(op + "/" + engine + "/" + size);
  return it == results_.end() ? nullptr : &it->second;
}

void TableReporter::Finalize() {
  std::ostringstream out;
  out << "\n" << header_ << "\n\n";
  PrintLine(out, "operation", "size", "HINV", "SQLite", "ratio", "target");
  out << "|" << std::string(34, '-') << "|" << std::string(11, '-') << "|"
      << std::string(12, '-') << "|" << std::string(19, '-') << "|"
      << std::string(8, '-') << "|" << std::string(16, '-') << "|\n";
  for (const Row& row : kRows) {
    for (const std::string& size : sizes_) {
      const Result* h = Find(row.op, "HINV", size);
      const Result* rb = Find(row.op, "SQLite-rollback", size);
      const Result* wal = Find(row.op, "SQLite-WAL", size);
      double hv, rv = 0, wv = 0;
      if (!h || !Value(h->counters, h->ns, row.metric, &hv)) continue;
      bool have_rb = rb && Value(rb->counters, rb->ns, row.metric, &rv);
      bool have_wal = wal && Value(wal->counters, wal->ns, row.metric, &wv);
      bool use_wal = row.versus == Versus::kWal ||
                     (row.versus == Versus::kFaster && have_wal &&
                      (!have_rb || wv < rv));
      bool have = use_wal ? have_wal : have_rb;
      double sv = use_wal ? wv : rv;
      std::string sqlite =
          have ? Format(row.metric, sv) + (use_wal ? " (WAL)" : " (rb)") : "-";
      std::string ratio = "-";
      std::string target;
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
    if (it == add->counters.end() || it->second <= 0) continue;
    floor = it->second;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", p50 / floor);
    std::string target = "<= 1.50";
    if (size == "1000000") target += p50 / floor <= 1.5 ? " met" : " MISSED";
    PrintLine(out, "durable add p50 / raw append", Group(size),
              FormatTime(p50), FormatTime(floor) + " (raw)", buf, target);
  }
  PrintProgramRows(out);
  if (errors_) out << "\n" << errors_ << " benchmark(s) FAILED (see above)\n";
  GetOutputStream() << out.str();
  GetOutputStream().flush();
  if (!table_file_.empty()) {
    std::ofstream file(table_file_);
    file << out.str();
    if (!file) GetErrorStream() << "cannot write " << table_file_ << "\n";
  }
}

}  // namespace hinv::bench
