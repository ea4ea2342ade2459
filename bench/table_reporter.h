// Collects the runs and prints the one table of a benchmark run: operation,
// size, HINV, SQLite, ratio (and the target where one is set).
#ifndef HINV_BENCH_TABLE_REPORTER_H_
#define HINV_BENCH_TABLE_REPORTER_H_

#include <benchmark/benchmark.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hinv::bench {

class TableReporter : public benchmark::ConsoleReporter {
 public:
  // verbose: also the usual console lines; otherwise one progress line per
  // benchmark on the error stream.
  // table_file: also written there when not empty.
  TableReporter(bool verbose, std::string header, std::string table_file)
      : verbose_(verbose),
        header_(std::move(header)),
        table_file_(std::move(table_file)) {}

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  int errors() const { return errors_; }

 private:
  struct Result {
    double ns = 0;  // real time per iteration
    std::map<std::string, double> counters;
  };
  void PrintProgramRows(std::ostringstream& out) const;
  void PrintReportToolRows(std::ostringstream& out) const;
  void PrintExchangeRows(std::ostringstream& out) const;
  void PrintTargetRows(std::ostringstream& out) const;
  // A counter of a result, or 0.
  double Get(const std::string& op, const std::string& engine,
             const std::string& size, const char* counter) const;
  const Result* Find(const std::string& op, const std::string& engine,
                     const std::string& size) const;

  bool verbose_;
  std::string header_;
  std::string table_file_;
  int errors_ = 0;
  std::map<std::string, Result> results_;  // by benchmark name
  std::vector<std::string> sizes_;         // in order of first appearance
};

}  // namespace hinv::bench

#endif  // HINV_BENCH_TABLE_REPORTER_H_
