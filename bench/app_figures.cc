#include "bench/app_figures.h"

#include <benchmark/benchmark.h>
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
#include "runtime/data_file.h"
#include "runtime/keys.h"
#include "runtime/screen.h"
#include "runtime/terminal.h"

namespace hinv::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ns(Clock::duration d) {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

struct Step {
  int key;
  const char* name;
  bool list_key;  // a key of the browse list (counts for the slowest key)
};

// Serves a script of keys, one per wait, and times each key from the moment
// it is handed out to the program's next wait for a key: the time the
// program took to answer it. No key is ever waiting when the program looks
// ahead, so each key is answered on its own. When the script is used up it
// answers with the reject key and Esc, which lead out of every screen, and
// gives up after 200 of them.
class ScriptTerminal : public rt::Terminal {
 public:
  explicit ScriptTerminal(std::vector<Step> script)
      : script_(std::move(script)), answer_(script_.size(), 0) {}

  void Present(const rt::Screen&) override {}
  void Bell() override {}
  int ReadKey(bool wait) override {
    if (!wait) return 0;
    Clock::time_point now = Clock::now();
    if (waits_++ == 0) first_wait_ = now;
    if (current_ < script_.size()) answer_[current_] = Ns(now - given_);
    if (next_ >= script_.size()) {
      current_ = script_.size();
      if (++extra_ > 200) {
        std::fprintf(stderr, "the program did not end after its script\n");
        std::_Exit(3);
      }
      return extra_ % 2 ? rt::kRejectKey : rt::kEsc;
    }
    current_ = next_++;
    if (script_[current_].key == rt::kEsc && screen_.empty())
      for (int r = 1; r <= rt::kScreenRows; ++r)
        screen_ += rt::screen().RowText(r) + "\n";
    given_ = Clock::now();
    return script_[current_].key;
  }

  Clock::time_point first_wait() const { return first_wait_; }
  const std::vector<Step>& script() const { return script_; }
  double answer(size_t i) const { return answer_[i]; }
  // The screen as it stood when the first Esc of the script was handed out.
  const std::string& screen() const { return screen_; }

 private:
  std::vector<Step> script_;
  std::vector<double> answer_;
  size_t next_ = 0, current_ = ~size_t{0};
  int waits_ = 0, extra_ = 0;
  Clock::time_point first_wait_, given_;
  std::string screen_;
};

std::vector<Step> Repeat(int key, const char* name, int n, bool list_key) {
  return std::vector<Step>(size_t(n), Step{key, name, list_key});
}

void Append(std::vector<Step>* to, const std::vector<Step>& more) {
  to->insert(to->end(), more.begin(), more.end());
}

// Menu item n (from 1) in item order, from the first.
std::vector<Step> ToMenuItem(int n) {
  return Repeat(rt::kDown, "Down (menu)", n - 1, false);
}

std::vector<Step> BrowseScript() {
  std::vector<Step> s = ToMenuItem(7);  // "Description": MAIN_ITEMS
  s.push_back({rt::kEnter, "Enter (open the browse)", false});
  Append(&s, Repeat(rt::kDown, "Down", 20, true));
  Append(&s, Repeat(rt::kUp, "Up", 5, true));
  Append(&s, Repeat(rt::kPgDn, "PgDn", 10, true));
  Append(&s, Repeat(rt::kPgUp, "PgUp", 4, true));
  s.push_back({rt::kEnd, "End", true});
  s.push_back({rt::kHome, "Home", true});
  s.push_back({rt::kCtrlPgDn, "Ctrl-PgDn", true});
  Append(&s, Repeat(rt::kPgUp, "PgUp", 3, true));
  Append(&s, Repeat(rt::kDown, "Down", 3, true));
  s.push_back({rt::kCtrlPgUp, "Ctrl-PgUp", true});
  for (char c : std::string("OAK"))
    s.push_back({c, "letter (locator)", true});
  s.push_back({rt::kBackspace, "Backspace (locator)", true});
  s.push_back({'Z', "letter (locator)", true});
  Append(&s, Repeat(rt::kDown, "Down", 3, true));
  s.push_back({'V', "letter (locator)", true});
  s.push_back({rt::kPgDn, "PgDn", true});
  s.push_back({rt::kEsc, "Esc (leave the browse)", false});
  s.push_back({rt::kRejectKey, "reject (leave HINV)", false});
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
    script = {{rt::kRejectKey, "reject (leave HINV)", false}};
  } else if (mode == "browse") {
    script = BrowseScript();
  } else if (mode == "report") {
    script = ToMenuItem(8);  // "4. Full Inventory": RPT_FULL
    script.push_back({rt::kEnter, "Enter (run the report)", false});
    script.push_back({rt::kRejectKey, "reject (leave HINV)", false});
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
  double slowest = 0;
  std::string slowest_name;
  for (size_t i = 0; i < term->script().size(); ++i) {
    const Step& step = term->script()[i];
    if (step.list_key && term->answer(i) > slowest) {
      slowest = term->answer(i);
      slowest_name = step.name;
    }
    if (step.key == rt::kEnter)
      std::printf("enter_ns %.0f\n", term->answer(i));
  }
  if (mode == "browse") {
    // The list must have shown items: a check that the keys reached it.
    std::printf("browse_shows_items %d\n",
                term->screen().find("Total") != std::string::npos ? 1 : 0);
    if (std::getenv("HINV_BENCH_SHOW_SCREEN"))
      std::fprintf(stderr, "%s", term->screen().c_str());
  }
  if (mode == "browse")
    std::printf("slowest_key_ns %.0f\nslowest_key %s\n", slowest,
                slowest_name.c_str());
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
  }
  return 0;
}

namespace {

// Runs a scenario in a child process; its "name value" lines.
bool RunChild(const std::string& program, const std::string& mode,
              const std::string& dir, std::map<std::string, std::string>* out,
              std::string* error) {
  std::string cmd = "'" + program + "' --hinv_app=" + mode + " '--hinv_app_dir=" +
                    dir + "'";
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
// cover types, 5 insurers, a policy per cover type.
bool AddReferenceRecords(const std::string& dir, std::string* error) {
  rt::DataFile::SetDirectory(dir);
  static const char* const kRooms[] = {
      "Kitchen", "Dining room", "Lounge", "Hall", "Study", "Main bedroom",
      "Second bedroom", "Third bedroom", "Bathroom", "Landing", "Loft",
      "Garage", "Garden shed", "Conservatory", "Utility room", "Cellar",
      "Nursery", "Playroom", "Porch", "Summer house"};
  static const char* const kOwners[] = {"Mr J Harris", "Mrs A Harris",
                                        "Tom Harris", "Lucy Harris",
                                        "Gran", "Household"};
  static const char* const kCovers[] = {
      "Contents", "Buildings", "All risks", "Jewellery", "Bicycles",
      "Computers", "Antiques", "Garden", "Musical instr.", "Sports kit"};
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
    ok = check(data::POLICIES.Add(), "policy");
  }
  for (rt::DataFile* f : data::AllFiles())
    if (f != &data::ITEM) f->Close();
  return ok;
}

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
bool Startup(const std::string& program, const std::string& dir,
             double* ns, std::string* error) {
  std::map<std::string, std::string> out;
  *ns = 0;
  for (int i = 0; i < 3; ++i) {
    if (!RunChild(program, "startup", dir, &out, error)) return false;
    double t = Num(out, "startup_ns");
    if (i == 0 || t < *ns) *ns = t;
  }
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
    if (!AddReferenceRecords(dir, &error) ||
        !MakeEmptyFolder(empty, &error) ||
        !Startup(program, dir, &startup, &error) ||
        !Startup(program, empty, &startup_empty, &error) ||
        !RunChild(program, "browse", dir, &browse, &error) ||
        !RunChild(program, "report", dir, &report, &error))
      return state.SkipWithError(error.c_str());
    state.SetIterationTime(1e-9 * Num(report, "enter_ns"));
  }
  state.counters["startup_ns"] = startup;
  state.counters["startup_empty_ns"] = startup_empty;
  state.counters["browse_open_ns"] = Num(browse, "enter_ns");
  state.counters["slowest_key_ns"] = Num(browse, "slowest_key_ns");
  state.counters["browse_rss_bytes"] = Num(browse, "peak_rss_bytes");
  state.counters["report_ns"] = Num(report, "enter_ns");
  state.counters["report_plain_ns"] = Num(report, "plain_ns");
  state.counters["report_bytes"] = Num(report, "report_bytes");
  state.counters["report_rss_bytes"] = Num(report, "peak_rss_bytes");
  state.SetLabel("slowest list key: " + browse["slowest_key"]);
  if (Num(browse, "browse_shows_items") != 1)
    state.SkipWithError("the keys did not reach the inventory list");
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
