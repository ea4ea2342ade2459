// Process kills: the real hinv runs in a pseudo-terminal (TERM=xterm) on a
// folder of its own, adds, changes and deletes locations from a key script
// in the Locations maintenance, and is killed with SIGKILL at a random
// moment. After each kill `hinv check` must pass, and every location the
// screen showed as written must be in the file: the program works through
// its keys in order, so once the list shows the record of one step, every
// step before it has been written.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "tests/support/integrity.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vt_screen.h"

namespace hinv::testing {
namespace {

using Clock = std::chrono::steady_clock;

const char kDown[] = "\x1bOB";
const char kIns[] = "\x1b[2~";
const char kDel[] = "\x1b[3~";
const char kEnter[] = "\r";
const char kAccept[] = "\x17";  // Ctrl-W

std::string Binary() {
  const char* b = std::getenv("HINV_BINARY");
  return b ? b : "";
}

// One step of the script: a location added, then perhaps renamed, then
// perhaps deleted; always the record under the bar.
struct Step {
  std::string added, renamed;
  bool deleted = false;
  std::string final_name() const {
    return deleted ? "" : renamed.empty() ? added : renamed;
  }
};

std::string RandomName(std::mt19937& rng) {
  std::string s(1, char('A' + rng() % 26));
  for (int i = 0; i < 9; ++i) s += char('a' + rng() % 26);
  return s;
}

std::set<std::string> Locations(const std::string& dir) {
  std::set<std::string> names;
  rt::DataFile::SetDirectory(dir);
  data::LocationRecord r;
  rt::DataFile f(data::LocationDef(), &r);
  if (OpenAsProgram(f, false).ok()) {
    f.SetPhysical();
    while (f.Next().ok()) {
      std::string n = r.ROOM.get();
      while (!n.empty() && n.back() == ' ') n.pop_back();
      names.insert(n);
    }
    f.Close();
  }
  rt::DataFile::SetDirectory(".");
  return names;
}

// What the screen showed as written: the highest step whose record was in
// the list (framed by the browse border) while no form was open.
struct Watcher {
  VtScreen screen;
  const std::vector<Step>* steps = nullptr;
  std::map<std::string, int> step_of;  // name -> step
  int shown_step = -1;
  std::string shown_name;
  bool menu = false;
  Clock::time_point sent_at, last_shown_at;

  static void OnMove(void* ctx) { static_cast<Watcher*>(ctx)->Look(); }
  void Look() {
    if (!menu && screen.Contains("Configuration Control")) menu = true;
    if (screen.Contains("Record Will be") || screen.Contains("Press ENTER"))
      return;
    for (int r = 2; r <= 24; ++r) {
      std::string line = screen.Text(r, 1, 80);
      for (size_t at = line.find("║"); at != std::string::npos;
           at = line.find("║", at + 1)) {
        size_t from = at + std::string("║").size();
        size_t end = line.find(' ', from);
        if (end == std::string::npos || end == from) continue;
        auto it = step_of.find(line.substr(from, end - from));
        if (it == step_of.end() || it->second < shown_step) continue;
        if (it->second > shown_step || it->first == (*steps)[it->second].renamed) {
          shown_step = it->second;
          shown_name = it->first;
          last_shown_at = Clock::now();
        }
      }
    }
  }
};

constexpr int kStepsPerRun = 10;

struct KillStats {
  long long span_us = 0;
  int kills = 0;
  int before_menu = 0;
  int shown_checked = 0;
  std::vector<std::string> failures;
};

// Starts hinv in dir, drives it with the script and kills it after
// kill_after (counted from the moment the main menu shows, or from the
// start when kill_early). Returns the watcher's findings.
void RunAndKill(const std::string& dir, const std::vector<Step>& steps,
                bool file_empty, std::chrono::microseconds kill_after,
                bool kill_early, Watcher* w) {
  std::string script;
  for (int i = 0; i < 13; ++i) script += kDown;
  script += kEnter;
  bool empty = file_empty;
  for (const Step& s : steps) {
    if (!empty) script += kIns;
    empty = false;
    script += s.added + kAccept;
    if (!s.renamed.empty()) script += std::string(kEnter) + s.renamed + kAccept;
    if (s.deleted) script += std::string(kDel) + kEnter;
  }
  int master = -1;
  struct winsize ws = {25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    setenv("HINV_DRIVE_C", dir.c_str(), 1);
    setenv("HINV_PRINT_COMMAND", "true", 1);
    std::string bin = Binary();
    execl(bin.c_str(), bin.c_str(), (char*)nullptr);
    _exit(127);
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  w->screen.set_on_move(&Watcher::OnMove, w);
  auto start = Clock::now();
  auto deadline = start + std::chrono::seconds(10);
  bool sent = false;
  Clock::time_point kill_at = kill_early ? start + kill_after : deadline;
  char buf[8192];
  for (;;) {
    auto now = Clock::now();
    if (now >= kill_at || now >= deadline) break;
    if (!sent && w->menu) {
      // The whole script at once: the program reads it as typed ahead.
      size_t off = 0;
      while (off < script.size()) {
        ssize_t n = write(master, script.data() + off, script.size() - off);
        if (n > 0) off += n;
        else usleep(100);
      }
      sent = true;
      w->sent_at = Clock::now();
      if (!kill_early) kill_at = w->sent_at + kill_after;
    }
    struct pollfd p = {master, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    kill_at - now).count();
    poll(&p, 1, int(std::max<long long>(0, std::min<long long>(left, 5))));
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) w->screen.Feed(std::string(buf, n));
    if (sent && !kill_early &&
        w->shown_step == static_cast<int>(steps.size()) - 1 &&
        w->shown_name == steps.back().final_name())
      break;  // the whole script is done: nothing left to cut short
    if (n > 0) continue;
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
  // What the program wrote before it died is still in the terminal.
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    w->screen.Feed(std::string(buf, n));
  }
  close(master);
}

int RunCheckTool(const std::string& dir, std::string* out) {
  std::string cmd = "'" + Binary() + "' check '" + dir + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<Step> MakeSteps(std::mt19937& rng, int records) {
  std::vector<Step> steps;
  for (int i = 0; i < kStepsPerRun; ++i) {
    Step s;
    s.added = RandomName(rng);
    if (rng() % 3 == 0) s.renamed = RandomName(rng);
    ++records;
    if (records > 1 && rng() % 4 == 0) {
      s.deleted = true;
      --records;
    }
    steps.push_back(s);
  }
  return steps;
}

Watcher MakeWatcher(const std::vector<Step>& steps) {
  Watcher w;
  w.steps = &steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    w.step_of[steps[i].added] = int(i);
    if (!steps[i].renamed.empty()) w.step_of[steps[i].renamed] = int(i);
  }
  return w;
}

// How long the program takes over a whole script, from the moment it is
// typed to the moment the last step shows: the kills fall across that span.
long long Calibrate(std::mt19937& rng) {
  TempDir dir;
  long long worst = 0;
  for (int i = 0; i < 3; ++i) {
    std::vector<Step> steps = MakeSteps(rng, i == 0 ? 0 : 1);
    Watcher w = MakeWatcher(steps);
    RunAndKill(dir.path(), steps, i == 0, std::chrono::seconds(5), false, &w);
    if (w.shown_step == kStepsPerRun - 1)
      worst = std::max<long long>(
          worst, std::chrono::duration_cast<std::chrono::microseconds>(
                     w.last_shown_at - w.sent_at).count());
  }
  return std::max<long long>(worst * 5 / 4, 2000);
}

void Kills(int count, uint32_t seed, KillStats* st) {
  std::mt19937 rng(seed);
  std::unique_ptr<TempDir> dir;
  std::set<std::string> known;  // the file's names after the last kill
  int runs_in_dir = 0;
  // Calibrated: how long the program takes over one script, so that the
  // kills fall across all of it.
  long long span_us = Calibrate(rng);
  if (const char* e = std::getenv("HINV_KILL_SPAN_US")) span_us = std::atoll(e);
  st->span_us = span_us;
  bool debug = std::getenv("HINV_KILL_DEBUG") != nullptr;
  for (int kill_no = 0; kill_no < count; ++kill_no) {
    if (!dir || runs_in_dir == 8) {
      dir = std::make_unique<TempDir>();
      known.clear();
      runs_in_dir = 0;
    }
    ++runs_in_dir;
    std::vector<Step> steps = MakeSteps(rng, static_cast<int>(known.size()));
    Watcher w = MakeWatcher(steps);
    bool early = rng() % 10 == 0;
    auto after = std::chrono::microseconds(
        early ? rng() % 40000 : rng() % span_us);
    auto t0 = Clock::now();
    RunAndKill(dir->path(), steps, known.empty(), after, early, &w);
    if (debug) {
      for (int r = 1; r <= 25; ++r)
        std::printf("%s\n", w.screen.Text(r, 1, 80).c_str());
      std::printf("shown step %d %s; %lld us\n", w.shown_step,
                  w.shown_name.c_str(),
                  (long long)std::chrono::duration_cast<
                      std::chrono::microseconds>(Clock::now() - t0).count());
      for (const Step& s : steps)
        std::printf("  %s -> %s %s\n", s.added.c_str(), s.renamed.c_str(),
                    s.deleted ? "deleted" : "");
    }
    ++st->kills;
    if (!w.menu) ++st->before_menu;
    std::string where = "kill " + std::to_string(kill_no) + " after " +
                        std::to_string(after.count()) + " us" +
                        (early ? " from the start" : " of the script");
    std::string out;
    int rc = RunCheckTool(dir->path(), &out);
    if (rc != 0) {
      st->failures.push_back(where + ": hinv check exit " +
                             std::to_string(rc) + "\n" + out);
      dir.reset();
      continue;
    }
    rt::DataFile::SetDirectory(dir->path());
    std::string problem = CheckAllFiles(false);
    rt::DataFile::SetDirectory(".");
    std::set<std::string> now = Locations(dir->path());
    // Names from before this run stay as they were.
    for (const std::string& n : known)
      if (!now.count(n)) problem += " lost earlier record " + n + ";";
    std::set<std::string> allowed = known;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      bool has_added = now.count(s.added), has_renamed =
          !s.renamed.empty() && now.count(s.renamed);
      if (has_added && has_renamed) problem += " both names of " + s.added + ";";
      if (has_added) allowed.insert(s.added);
      if (has_renamed) allowed.insert(s.renamed);
      int k = static_cast<int>(i);
      if (k < w.shown_step) {
        std::string f = s.final_name();
        if (!f.empty() && !now.count(f)) problem += " lost " + f + ";";
        if (f.empty() && (has_added || has_renamed))
          problem += " deleted " + s.added + " is back;";
        if (f == s.renamed && has_added) problem += " change of " + s.added + " lost;";
      } else if (k == w.shown_step) {
        ++st->shown_checked;
        if (w.shown_name == s.renamed && !s.deleted && !has_renamed)
          problem += " lost the change to " + s.renamed + ";";
        if (!s.deleted && !has_added && !has_renamed)
          problem += " lost " + w.shown_name + ";";
      }
    }
    for (const std::string& n : now)
      if (!allowed.count(n)) problem += " unknown record " + n + ";";
    if (!problem.empty() && st->failures.size() < 20)
      st->failures.push_back(where + ": " + problem);
    known = now;
  }
}

TEST(ProcessKill, KilledAtRandomMomentsLosesNoShownRecord) {
  ASSERT_FALSE(Binary().empty()) << "HINV_BINARY not set";
  const char* soak = std::getenv("HINV_SOAK");
  int count = soak && *soak && *soak != '0' ? 1000 : 200;
  KillStats st;
  auto start = Clock::now();
  Kills(count, 20261222, &st);
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("kills: %d (%d before the menu showed), %d with a record "
              "shown as written at the kill, script span %lld us, %.1f s\n",
              st.kills, st.before_menu, st.shown_checked, st.span_us, secs);
  for (const std::string& f : st.failures) ADD_FAILURE() << f;
  EXPECT_GT(st.shown_checked, count / 4);
}

}  // namespace
}  // namespace hinv::testing
