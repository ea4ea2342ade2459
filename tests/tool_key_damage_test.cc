// Damaged keys met by the command-line tools, through the real binary: the
// file's keys are rebuilt at once, one line says so and the work succeeds
// as on sound keys, with the output file written whole under its name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/base/little_endian.h"
#include "runtime/storage/key_tree.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace hinv::testing {
namespace {

namespace fs = std::filesystem;
using rt::Get16;
using rt::Get32;
using rt::kKeyPageSize;
using rt::Put32;

// Damage to the first leaf of each of ITEM.KEY's four keys (whichever a
// tool walks), each page checksum right.
using Damage =
    std::function<void(std::string& keys, uint32_t leaf, size_t entry_len)>;

uint8_t* Page(std::string& keys, uint32_t pno) {
  return reinterpret_cast<uint8_t*>(keys.data()) + pno * kKeyPageSize;
}

void DamageFirstLeaves(std::string& keys, const Damage& damage) {
  for (int key = 0; key < 4; ++key) {
    uint32_t p = Get32(Page(keys, 0) + 48 + 16 * key);
    for (uint32_t h = Get32(Page(keys, 0) + 52 + 16 * key); h > 1; --h)
      p = Get32(Page(keys, p) + 16);
    damage(keys, p, Get16(Page(keys, 0) + 60 + 16 * key));
    rt::SealKeyPage(p, Page(keys, p));
  }
}

void SelfLoop(std::string& keys, uint32_t leaf, size_t) {
  Put32(Page(keys, leaf) + 4, leaf);
  Put32(Page(keys, leaf) + 8, leaf);
}

// The record pointers (an entry's last four bytes) of the leaf's first and
// last entries swapped.
void SwappedPointers(std::string& keys, uint32_t leaf, size_t e) {
  uint8_t* p = Page(keys, leaf);
  const size_t last = Get16(p + 2) - 1;
  for (size_t i = 0; i < 4; ++i)
    std::swap(p[16 + e - 4 + i], p[16 + (last + 1) * e - 4 + i]);
}

struct Tool {
  const char* name;
  std::function<std::vector<std::string>(const std::string& dir,
                                         const std::string& out)>
      args;
  const char* out_name;
};

const Tool kTools[] = {
    {"report",
     [](const std::string& dir, const std::string& out) {
       return std::vector<std::string>{"report", "full", "--to", out, dir};
     },
     "full.txt"},
    {"report pdf",
     [](const std::string& dir, const std::string& out) {
       return std::vector<std::string>{"report", "full", "--to", out, dir};
     },
     "full.pdf"},
    {"claim",
     [](const std::string& dir, const std::string& out) {
       return std::vector<std::string>{"claim", "--date", "01/02/2025",
                                       "--to",  out,      dir};
     },
     "claim.txt"},
};

struct Fault {
  const char* what;
  Damage damage;
};
const Fault kFaults[] = {
    {"a leaf linked to itself", &SelfLoop},
    {"two entries' records swapped", &SwappedPointers},
};

class ToolKeyDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunHinv({"demo", "50", dir_.File("sound")}).status, 0);
  }
  // A copy of the sound folder with ITEM.KEY damaged.
  std::string Damaged(const Fault& f, const std::string& name) {
    const std::string dir = dir_.File(name);
    fs::copy(dir_.File("sound"), dir, fs::copy_options::recursive);
    std::string keys = FileBytes(dir + "/ITEM.KEY");
    DamageFirstLeaves(keys, f.damage);
    PutFile(dir + "/ITEM.KEY", keys);
    return dir;
  }
  TempDir dir_;
};

// Lines of a text without those that hold the run's date or time.
std::string Steady(const std::string& text) {
  std::string kept, line;
  for (char c : text) {
    line += c;
    if (c != '\n') continue;
    if (line.find(':') == std::string::npos || line.find("Page") != line.npos)
      kept += line;
    line.clear();
  }
  return kept + line;
}

TEST_F(ToolKeyDamageTest, KeysAreRebuiltAtOnceAndTheWorkSucceeds) {
  int n = 0;
  for (const Fault& f : kFaults) {
    for (const Tool& t : kTools) {
      SCOPED_TRACE(std::string(f.what) + ", hinv " + t.name);
      const std::string out_dir = dir_.File("out" + std::to_string(n++));
      fs::create_directory(out_dir);
      const std::string sound_out = out_dir + "/sound-" + t.out_name;
      const std::string out = out_dir + "/" + t.out_name;
      ToolRun sound = RunHinv(t.args(dir_.File("sound"), sound_out));
      ASSERT_EQ(sound.status, 0) << sound.err;
      const std::string dir = Damaged(f, "d" + std::to_string(n));
      ToolRun r = RunHinv(t.args(dir, out));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("the keys of ITEM.DAT were rebuilt: Key File Is "
                           "Damaged"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      if (std::string(t.out_name).ends_with(".pdf")) {
        EXPECT_GT(fs::file_size(out), 1000u);
      } else {
        EXPECT_TRUE(Steady(FileBytes(out)) == Steady(FileBytes(sound_out)))
            << "the report differs from the one of sound keys";
      }
      // Nothing but the two outputs in the folder: no staged name left.
      EXPECT_EQ(Snapshot(out_dir).size(), 2u);
      // The rebuilt keys are sound: a check finds nothing to mend.
      ToolRun check = RunHinv({"check", dir});
      EXPECT_EQ(check.out.find("rebuilt"), std::string::npos) << check.out;
    }
  }
}

// A folder the tool cannot write: the keys are rebuilt for the run alone,
// the work succeeds and the folder is left as it was. Run as an ordinary
// user, since the superuser writes anywhere.
TEST_F(ToolKeyDamageTest, KeysOfAFolderThatCannotBeWrittenAreRebuiltForTheRun) {
  int n = 0;
  for (const Tool& t : kTools) {
    SCOPED_TRACE(std::string("hinv ") + t.name);
    const std::string dir = Damaged(kFaults[0], "ro" + std::to_string(n));
    const std::string out_dir = dir_.File("rout" + std::to_string(n++));
    fs::create_directory(out_dir);
    ::chmod(out_dir.c_str(), 0777);
    ::chmod(dir_.path().c_str(), 0755);
    for (const auto& e : fs::directory_iterator(dir))
      ::chmod(e.path().c_str(), 0444);
    ::chmod(dir.c_str(), 0555);
    const auto before = Snapshot(dir);
    std::vector<std::string> argv = t.args(dir, out_dir + "/" + t.out_name);
    argv.insert(argv.begin(), HinvBinary());
    if (::geteuid() == 0)
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups"});
    ChildResult r = Child(argv).Wait(60000);
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("the keys of ITEM.DAT were rebuilt"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(Snapshot(dir) == before) << "the folder was changed";
    EXPECT_EQ(Snapshot(out_dir).size(), 1u);
  }
}

}  // namespace
}  // namespace hinv::testing
