#include "bench/app_figures.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "app/startup.h"
#include "data/files.h"
#include "data/globals.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"

namespace hinv::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ns(Clock::duration d) {
  return double(
      std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

enum class Kind {
  kMove,   // a key on the way (menu, picker)
  kOpen,   // the key that opens a browse: its totals pass and first page
  kList,   // a list key of a browse: these must each answer in 16 ms
  kLeave,  // Esc out of a browse; the screen is kept to check the browse
};

struct Step {
  int key;
  const char* name;
  Kind kind = Kind::kMove;
  int browse = 0;  // which browse a kOpen, kList or kLeave step belongs to
};

// Serves a script of keys, one per wait, and times each key from the moment
// it is handed out to the program's next wait for a key: the time the
// program took to answer it. No key is ever waiting when the program looks
// ahead, so each key is answered on its own. When the script is used up it
// answers with the reject key and Esc, which lead out of every screen, and
// gives up after 200 of them.
// The resident memory the kernel reports for this process, in bytes:
// VmRSS, and its anonymous (heap, stacks) and file-backed (mapped files,
// the program's own code) parts.
struct Resident {
  long total = 0, anon = 0, file = 0;
};

Resident ResidentNow() {
  Resident r;
  std::ifstream in("/proc/self/status");
  std::string name;
  long kb;
  while (in >> name) {
    if (name == "VmRSS:" && in >> kb)
      r.total = kb * 1024;
    else if (name == "RssAnon:" && in >> kb)
      r.anon = kb * 1024;
    else if (name == "RssFile:" && in >> kb)
      r.file = kb * 1024;
    in.ignore(1 << 20, '\n');
  }
  return r;
}

class ScriptTerminal : public rt::Terminal {
 public:
  explicit ScriptTerminal(std::vector<Step> script)
      : script_(std::move(script)),
        answer_(script_.size(), 0),
        screens_(script_.size()) {}

  void Present(const rt::Screen&) override {}
  void Bell() override {}
  int ReadKey(bool wait) override {
    if (!wait) return 0;
    Clock::time_point now = Clock::now();
    if (waits_++ == 0) first_wait_ = now;
    if (current_ < script_.size()) answer_[current_] = Ns(now - given_);
    // Sampled at every wait, outside the timed span: the largest parts seen.
    Resident r = ResidentNow();
    peak_.total = std::max(peak_.total, r.total);
    peak_.anon = std::max(peak_.anon, r.anon);
    peak_.file = std::max(peak_.file, r.file);
    if (next_ >= script_.size()) {
      current_ = script_.size();
      if (++extra_ > 200) {
        std::fprintf(stderr, "the program did not end after its script\n");
        std::_Exit(3);
      }
      return extra_ % 2 ? rt::kRejectKey : rt::kEsc;
    }
    current_ = next_++;
    if (script_[current_].kind == Kind::kLeave)
      for (int r = 1; r <= rt::kScreenRows; ++r)
        screens_[current_] += rt::screen().RowText(r) + "\n";
    given_ = Clock::now();
    return script_[current_].key;
  }

  Clock::time_point first_wait() const { return first_wait_; }
  const Resident& peak() const { return peak_; }
  const std::vector<Step>& script() const { return script_; }
  double answer(size_t i) const { return answer_[i]; }
  // The screen as it stood when step i (a kLeave) was handed out.
  const std::string& screen(size_t i) const { return screens_[i]; }

 private:
  std::vector<Step> script_;
  std::vector<double> answer_;
  std::vector<std::string> screens_;
  size_t next_ = 0, current_ = ~size_t{0};
  int waits_ = 0, extra_ = 0;
  Clock::time_point first_wait_, given_;
  Resident peak_;
};

void Append(std::vector<Step>* to, int n, const Step& step) {
  for (int i = 0; i < n; ++i) to->push_back(step);
}

// The four inventory browses: their menu items (in item order, from 1) and
// whether a picker chooses their group first.
struct BrowseItem {
  const char* name;
  int menu_item;
  bool picker;
};
constexpr BrowseItem kBrowses[] = {
    {"Insurance type", 1, true},
    {"Owner", 3, true},
    {"Location", 5, true},
    {"Description", 7, false},
};
constexpr int kBrowseCount = 4;

// The list keys a user presses in a browse.
void ListKeys(std::vector<Step>* s, int b) {
  auto key = [&](int code, const char* name, int n = 1) {
    Append(s, n, {code, name, Kind::kList, b});
  };
  key(rt::kDown, "Down", 20);
  key(rt::kUp, "Up", 5);
  key(rt::kPgDn, "PgDn", 10);
  key(rt::kPgUp, "PgUp", 4);
  key(rt::kEnd, "End");
  key(rt::kHome, "Home");
  key(rt::kCtrlPgDn, "Ctrl-PgDn");
  key(rt::kPgUp, "PgUp", 3);
  key(rt::kDown, "Down", 3);
  key(rt::kCtrlPgUp, "Ctrl-PgUp");
  for (char c : std::string("OAK")) key(c, "a locator letter");
  key(rt::kBackspace, "Backspace (locator)");
  key('Z', "a locator letter");
  key(rt::kDown, "Down", 3);
  key('V', "a locator letter");
  key(rt::kPgDn, "PgDn");
}

// Menu to each browse in turn: open it (through its picker, taking the
// first group), press the list keys, leave it; then leave HINV.
std::vector<Step> BrowseScript() {
  std::vector<Step> s;
  int at = 1;
  for (int b = 0; b < kBrowseCount; ++b) {
    const BrowseItem& item = kBrowses[b];
    Append(&s, item.menu_item - at, {rt::kDown, "Down (menu)"});
    at = item.menu_item;
    if (item.picker) s.push_back({rt::kEnter, "Enter (open the picker)"});
    s.push_back({rt::kEnter, "Enter (open the browse)", Kind::kOpen, b});
    ListKeys(&s, b);
    s.push_back({rt::kEsc, "Esc (leave the browse)", Kind::kLeave, b});
  }
  s.push_back({rt::kRejectKey, "reject (leave HINV)"});
  return s;
}

long PeakRssKb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int RunAppScenario(const std::string& mode, const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) {
    std::perror(dir.c_str());
    return 1;
  }
  std::vector<Step> script;
  if (mode == "startup") {
    script = {{rt::kRejectKey, "reject (leave HINV)"}};
  } else if (mode == "browse") {
    script = BrowseScript();
  } else if (mode == "report") {
    Append(&script, 7, {rt::kDown, "Down (menu)"});  // "4. Full Inventory"
    script.push_back({rt::kEnter, "Enter (run the report)", Kind::kOpen});
    script.push_back({rt::kRejectKey, "reject (leave HINV)"});
    std::error_code ec;
    fs::remove_all("virtual", ec);
  } else {
    std::fprintf(stderr, "unknown scenario %s\n", mode.c_str());
    return 2;
  }
  auto owned = std::make_unique<ScriptTerminal>(script);
  ScriptTerminal* term = owned.get();
  rt::SetTerminal(std::move(owned));

  Clock::time_point start = Clock::now();
  app::HINV_1();
  Clock::time_point end = Clock::now();
  rt::CloseAllFiles();

  std::printf("startup_ns %.0f\n", Ns(term->first_wait() - start));
  std::printf("run_ns %.0f\n", Ns(end - start));
  std::printf("peak_rss_bytes %ld\n", PeakRssKb() * 1024);
  std::printf("peak_rss_anon_bytes %ld\npeak_rss_file_bytes %ld\n",
              term->peak().anon, term->peak().file);
  if (mode == "browse") {
    double slowest = 0;
    std::string slowest_name;
    for (int b = 0; b < kBrowseCount; ++b) {
      double open = 0, key = 0;
      bool shown = false;
      for (size_t i = 0; i < term->script().size(); ++i) {
        const Step& step = term->script()[i];
        if (step.browse != b) continue;
        if (step.kind == Kind::kOpen) open = term->answer(i);
        if (step.kind == Kind::kList) {
          key = std::max(key, term->answer(i));
          if (term->answer(i) > slowest) {
            slowest = term->answer(i);
            slowest_name = std::string(step.name) + " in the " +
                           kBrowses[b].name + " browse";
          }
        }
        // The list must have shown items: a check that the keys reached it.
        if (step.kind == Kind::kLeave) {
          shown = term->screen(i).find("Totals") != std::string::npos;
          if (std::getenv("HINV_BENCH_SHOW_SCREEN"))
            std::fprintf(stderr, "%s", term->screen(i).c_str());
        }
      }
      std::printf("open_ns_%d %.0f\nslowest_ns_%d %.0f\nshown_%d %d\n", b, open,
                  b, key, b, shown ? 1 : 0);
    }
    std::printf("slowest_key_ns %.0f\nslowest_key %s\n", slowest,
                slowest_name.c_str());
  }
  if (mode == "report") {
    for (size_t i = 0; i < term->script().size(); ++i)
      if (term->script()[i].kind == Kind::kOpen)
        std::printf("enter_ns %.0f\n", term->answer(i));
  }
  if (mode == "report") {
    // The same bytes written again with plain buffered output, a line at a
    // time through stdio.
    std::ifstream in("virtual/print", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)),
                      std::istreambuf_iterator<char>());
    std::printf("report_bytes %zu\n", bytes.size());
    Clock::time_point t0 = Clock::now();
    FILE* out = std::fopen("virtual/plain", "wb");
    if (!out) return 1;
    size_t at = 0;
    while (at < bytes.size()) {
      size_t nl = bytes.find('\n', at);
      size_t len = (nl == std::string::npos ? bytes.size() : nl + 1) - at;
      std::fwrite(bytes.data() + at, 1, len, out);
      at += len;
    }
    std::fclose(out);
    std::printf("plain_ns %.0f\n", Ns(Clock::now() - t0));
    // And in 64 KiB write() calls: the floor of writing those bytes.
    t0 = Clock::now();
    int fd = ::open("virtual/blocks", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    constexpr size_t kBlock = 64 * 1024;
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
      size_t len = std::min(kBlock, bytes.size() - at);
      if (::write(fd, bytes.data() + at, len) != ssize_t(len)) return 1;
    }
    ::close(fd);
    std::printf("block_ns %.0f\n", Ns(Clock::now() - t0));
  }
  return 0;
}

// Runs a scenario in a child process; its "name value" lines.
bool RunChild(const std::string& program, const std::string& mode,
              const std::string& dir, std::map<std::string, std::string>* out,
              std::string* error) {
  std::string cmd =
      "'" + program + "' --hinv_app=" + mode + " '--hinv_app_dir=" + dir + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    *error = "cannot start " + cmd;
    return false;
  }
  char line[512];
  out->clear();
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream ls(line);
    std::string key, value;
    ls >> key;
    std::getline(ls >> std::ws, value);
    (*out)[key] = value;
  }
  int rc = ::pclose(p);
  if (rc != 0) {
    *error = mode + " scenario failed (status " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

double Num(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : std::atof(it->second.c_str());
}

// The reference records of a small household: 20 locations, 6 owners, 10
// cover types, 5 insurers, a policy per cover type (see app_figures.h).
bool AddReferenceRecords(const std::string& dir, std::string* error) {
  rt::DataFile::SetDirectory(dir);
  static const char* const kRooms[] = {
      "Kitchen",     "Dining room",  "Lounge",         "Hall",
      "Study",       "Main bedroom", "Second bedroom", "Third bedroom",
      "Bathroom",    "Landing",      "Loft",           "Garage",
      "Garden shed", "Conservatory", "Utility room",   "Cellar",
      "Nursery",     "Playroom",     "Porch",          "Summer house"};
  static const char* const kOwners[] = {"Mr J Harris", "Mrs A Harris",
                                        "Tom Harris",  "Lucy Harris",
                                        "Gran",        "Household"};
  static const char* const kCovers[] = {
      "Contents",  "Buildings", "All risks", "Jewellery",      "Bicycles",
      "Computers", "Antiques",  "Garden",    "Musical instr.", "Sports kit"};
  auto check = [error](const rt::Status& s, const char* what) {
    if (s.ok()) return true;
    *error = std::string(what) + ": " + s.text();
    return false;
  };
  bool ok = true;
  for (rt::DataFile* f : data::AllFiles()) {
    if (f == &data::ITEM) continue;
    std::error_code ec;
    fs::remove(dir + "/" + std::string(f->def().file_name), ec);
    std::string key = std::string(f->def().file_name);
    fs::remove(dir + "/" + key.substr(0, key.rfind('.')) + ".KEY", ec);
    ok = ok && check(f->Create(), "create");
  }
  for (int i = 0; ok && i < 20; ++i) {
    data::LOC.Clear();
    data::LOC.ROOM = kRooms[i];
    data::LOC.ROOM_NO = uint8_t(i + 1);
    ok = check(data::LOCATION.Add(), "location");
  }
  for (int i = 0; ok && i < 6; ++i) {
    data::OWN.Clear();
    data::OWN.OWNER = kOwners[i];
    data::OWN.OWNER_ID = uint8_t(i + 1);
    ok = check(data::OWNERS.Add(), "owner");
  }
  for (int i = 0; ok && i < 10; ++i) {
    data::COV.Clear();
    data::COV.TYPE = uint8_t(i + 1);
    data::COV.INS_DESC = kCovers[i];
    ok = check(data::COVER.Add(), "cover");
  }
  for (int i = 0; ok && i < 5; ++i) {
    data::INS.Clear();
    data::INS.INSURER_ID = uint8_t(i + 1);
    data::INS.NAME = std::string("Insurer ") + char('A' + i);
    ok = check(data::INSURERS.Add(), "insurer");
  }
  for (int i = 0; ok && i < 10; ++i) {
    data::POL.Clear();
    data::POL.INSURER_ID = uint8_t(1 + i % 5);
    data::POL.POL_NUM = "POL" + std::to_string(1000 + i);
    data::POL.COVER_TYPE = uint8_t(i + 1);
    data::POL.XTENT_VALUE = int64_t(5000000) * 100;
    // In force over every acquisition date of the items, with an excess:
    // each cover type of a Claim Schedule has its policy and settlement.
    data::POL.START_DATE = rt::DayNumber(1, 1, 1970);
    data::POL.END_DATE = rt::DayNumber(31, 12, 2099);
    data::POL.XS = int64_t(100) * 100;
    ok = check(data::POLICIES.Add(), "policy");
  }
  for (rt::DataFile* f : data::AllFiles())
    if (f != &data::ITEM) f->Close();
  return ok;
}

namespace {

// An empty folder as HINV leaves it after its first start: the six files
// made, no records.
bool MakeEmptyFolder(const std::string& dir, std::string* error) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  rt::DataFile::SetDirectory(dir);
  for (rt::DataFile* f : data::AllFiles()) {
    rt::Status s = f->Create();
    if (!s.ok()) {
      *error = "empty folder: " + s.text();
      return false;
    }
    f->Close();
  }
  return true;
}

// The fastest of a few start-ups (the others differ by the machine only).
bool Startup(const std::string& program, const std::string& dir, double* ns,
             std::string* error) {
  std::map<std::string, std::string> out;
  *ns = 0;
  for (int i = 0; i < 3; ++i) {
    if (!RunChild(program, "startup", dir, &out, error)) return false;
    double t = Num(out, "startup_ns");
    if (i == 0 || t < *ns) *ns = t;
  }
  return true;
}

// The report scenario kReportRuns times, each in a fresh process: the
// medians of its times (the report and its two baselines), the largest of
// its memory figures, the rest from the last run.
constexpr int kReportRuns = 5;
bool Reports(const std::string& program, const std::string& dir,
             std::map<std::string, std::string>* out, std::string* error) {
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, double> peaks;
  for (int i = 0; i < kReportRuns; ++i) {
    if (!RunChild(program, "report", dir, out, error)) return false;
    for (const char* key : {"enter_ns", "plain_ns", "block_ns"})
      times[key].push_back(Num(*out, key));
    for (const char* key :
         {"peak_rss_bytes", "peak_rss_anon_bytes", "peak_rss_file_bytes"})
      peaks[key] = std::max(peaks[key], Num(*out, key));
  }
  for (auto& [key, v] : times) {
    std::sort(v.begin(), v.end());
    (*out)[key] = std::to_string(v[v.size() / 2]);
  }
  for (auto& [key, v] : peaks) (*out)[key] = std::to_string(v);
  return true;
}

void AppBody(benchmark::State& state, Datasets* sets, uint32_t size,
             const std::string& program) {
  std::string error;
  Dataset* set = sets->Get(Engine::kHinv, size, &error);
  if (!set) return state.SkipWithError(error.c_str());
  sets->CloseAll();
  std::string dir = sets->root() + "/HINV-" + std::to_string(size);
  std::string empty = sets->root() + "/HINV-empty";
  std::map<std::string, std::string> browse, report;
  double startup = 0, startup_empty = 0;
  for (auto _ : state) {
    if (!AddReferenceRecords(dir, &error) || !MakeEmptyFolder(empty, &error) ||
        !Startup(program, dir, &startup, &error) ||
        !Startup(program, empty, &startup_empty, &error) ||
        !RunChild(program, "browse", dir, &browse, &error) ||
        !Reports(program, dir, &report, &error))
      return state.SkipWithError(error.c_str());
    state.SetIterationTime(1e-9 * Num(report, "enter_ns"));
  }
  state.counters["report_block_ns"] = Num(report, "block_ns");
  state.counters["startup_ns"] = startup;
  state.counters["startup_empty_ns"] = startup_empty;
  for (int b = 0; b < kBrowseCount; ++b) {
    std::string n = std::to_string(b);
    state.counters["browse_open_ns_" + n] =
        Num(browse, ("open_ns_" + n).c_str());
    state.counters["browse_key_ns_" + n] =
        Num(browse, ("slowest_ns_" + n).c_str());
    if (Num(browse, ("shown_" + n).c_str()) != 1)
      error = std::string("the keys did not reach the ") + kBrowses[b].name +
              " browse";
  }
  state.counters["slowest_key_ns"] = Num(browse, "slowest_key_ns");
  state.counters["browse_rss_bytes"] = Num(browse, "peak_rss_bytes");
  state.counters["browse_rss_anon_bytes"] = Num(browse, "peak_rss_anon_bytes");
  state.counters["browse_rss_file_bytes"] = Num(browse, "peak_rss_file_bytes");
  state.counters["report_rss_anon_bytes"] = Num(report, "peak_rss_anon_bytes");
  state.counters["report_rss_file_bytes"] = Num(report, "peak_rss_file_bytes");
  state.counters["report_ns"] = Num(report, "enter_ns");
  state.counters["report_plain_ns"] = Num(report, "plain_ns");
  state.counters["report_bytes"] = Num(report, "report_bytes");
  state.counters["report_rss_bytes"] = Num(report, "peak_rss_bytes");
  state.SetLabel("slowest list key: " + browse["slowest_key"]);
  if (!error.empty())
    state.SkipWithError(error.c_str());
  else if (Num(report, "report_bytes") < 100)
    state.SkipWithError("the report wrote nothing");
}

}  // namespace

void RegisterAppFigures(Datasets* sets, uint32_t size,
                        const std::string& program) {
  std::string name = "app/HINV/" + std::to_string(size);
  benchmark::RegisterBenchmark(name.c_str(),
                               [sets, size, program](benchmark::State& s) {
                                 AppBody(s, sets, size, program);
                               })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace hinv::bench
