// Fuzz target: the whole program, headless, from its start through the main
// menu, driven by fuzzed key codes. Before every key the files are checked
// as a crash would leave them (a copy of the folder opened as the program
// opens it, keys rebuilt where need be); when the keys run out the program
// is ended as the stop service ends it, and the files are checked again.
//
// It runs in a folder of its own under /dev/shm (or /tmp): every drive
// letter of the report devices points there, the print command is `true`,
// and the characters "/" and "\" are never typed, so a report device name
// can only name a file inside the folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/files.h"
#include "data/globals.h"
#include "runtime/base/status.h"
#include "runtime/base/values.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/stop.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"
#include "tests/support/integrity.h"

namespace {

namespace fs = std::filesystem;
using namespace hinv;

struct ProgramEnded {};

const int kSpecial[] = {
    rt::kEsc,      rt::kEnter,      rt::kBackspace,  rt::kTab,
    rt::kHome,     rt::kUp,         rt::kPgUp,       rt::kLeft,
    rt::kRight,    rt::kEnd,        rt::kDown,       rt::kPgDn,
    rt::kIns,      rt::kDel,        rt::kRejectKey,  rt::kAcceptKey,
    rt::kCtrlHome, rt::kCtrlPgUp,   rt::kCtrlPgDn,   rt::kF1,
    rt::kDateKey,  rt::kTimeKey,    rt::kDateTimeKey, rt::kStatisticsKey,
    rt::kCalendarKey};
constexpr int kSpecials = sizeof kSpecial / sizeof kSpecial[0];

// Bytes 0-24 are the special keys in the order above, other controls and
// bytes from 127 wrap onto them; printable ASCII is typed as itself, but
// "/" and "\" become "-".
int KeyOf(uint8_t b) {
  if (b < 32) return kSpecial[b % kSpecials];
  if (b >= 127) return kSpecial[(b - 127) % kSpecials];
  if (b == '/' || b == '\\') return '-';
  return b;
}

const std::string& Folder() {
  static std::string* dir = [] {
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/hinv-keyfuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) std::abort();
    auto* d = new std::string(buf.data());
    fs::create_directories(*d + "/work");
    if (chdir((*d + "/work").c_str()) != 0) std::abort();
    for (char c = 'A'; c <= 'Z'; ++c)
      setenv((std::string("HINV_DRIVE_") + c).c_str(), (*d + "/work").c_str(),
             1);
    setenv("HINV_PRINT_COMMAND", "true", 1);
    std::atexit([] { std::error_code ec; fs::remove_all(Folder(), ec); });
    return d;
  }();
  return *dir;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "promise broken: %s\n", what.c_str());
  std::abort();
}

// The data files as a crash would leave them, checked in a copy; only when
// a data file changed since the last look (the same bytes check the same).
class Checker {
 public:
  void Check(const char* when) {
    std::string work = Folder() + "/work";
    std::string copy = Folder() + "/check";
    std::string dats;
    for (const auto& e : fs::directory_iterator(work))
      if (e.path().extension() == ".DAT")
        dats += e.path().filename().string() + Slurp(e.path());
    if (dats == last_) return;
    last_ = dats;
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const auto& e : fs::directory_iterator(work)) {
      std::string ext = e.path().extension().string();
      if (ext == ".DAT" || ext == ".KEY")
        fs::copy_file(e.path(), copy + "/" + e.path().filename().string());
    }
    int code = rt::ErrorCode();
    std::string text = rt::ErrorText();
    std::string saved_dir = rt::DataFile::directory();
    rt::DataFile::SetDirectory(copy);
    std::string p = testing::CheckAllFiles(true);
    rt::DataFile::SetDirectory(saved_dir);
    rt::SetError(rt::Status(code, text));
    if (!p.empty()) Broken(std::string(when) + ": " + p);
  }
  void Reset() { last_.clear(); }

 private:
  std::string last_;
};

Checker& TheChecker() {
  static Checker c;
  return c;
}

class FuzzTerminal : public rt::HeadlessTerminal {
 public:
  int ReadKey(bool wait) override {
    if (wait) TheChecker().Check("before a key");
    if (wait && script_empty()) {
      if (std::getenv("HINV_FUZZ_SHOW"))
        for (int r = 1; r <= rt::kScreenRows; ++r)
          std::fprintf(stderr, "%s\n", rt::screen().RowText(r).c_str());
      throw ProgramEnded{};
    }
    return HeadlessTerminal::ReadKey(wait);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = Folder();
  if (size > 400) size = 400;  // a session, not a siege
  std::string work = dir + "/work";
  rt::CloseAllFiles();
  // Emptied, not removed: it is the current folder.
  for (const auto& e : fs::directory_iterator(work)) fs::remove_all(e.path());
  data::ResetGlobals();
  rt::DataFile::SetDirectory(".");
  rt::SetFakeClock(rt::DayNumber(22, 12, 2026), (13 * 3600 + 14 * 60) * 100);
  auto term = std::make_unique<FuzzTerminal>();
  FuzzTerminal* t = term.get();
  rt::SetTerminal(std::move(term));
  rt::SetExitHandler([](int) { throw ProgramEnded{}; });
  for (size_t i = 0; i < size; ++i) t->Push(KeyOf(data[i]));
  TheChecker().Reset();
  try {
    app::HINV_1();
  } catch (const ProgramEnded&) {
  }
  // The program's end closes every file cleanly.
  rt::CloseAllFiles();
  TheChecker().Reset();
  TheChecker().Check("at the end");
  rt::DataFile::SetDirectory(".");
  std::string p = testing::CheckAllFiles(false);
  if (!p.empty()) Broken("after a clean close: " + p);
  return 0;
}
