/*
 * Runs the check and dump tools in-process against a temporary folder and compares their exit
 * status and printed text, spaces included. A typical test lets check create the files, points the
 * data layer at the folder, adds or damages records, then closes the file and sets the directory
 * back to "." before it calls the tool again. The file objects, the directory and the environment
 * are shared by the whole process, so what one step leaves open or changed is seen by the next.
 * Changing a column width in a tool's output therefore breaks expectations here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/tools.h"
#include "data/evidence.h"
#include "data/files.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/first_format.h"
#include "tests/support/integrity.h"
#include "tests/support/temp_dir.h"

namespace hinv::app {
namespace {

// Runs a tool with arguments and returns its exit code and standard output.
int Invoke(int (*tool)(int, char**), std::vector<std::string> args,
           std::string* out) {
  // The pointers lead into args, which is held by value and not changed again, so they stay good
  // for the whole call. No null closes the list: a tool run from here must go by argc.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  // Only standard output is caught here; a test that needs the error text wraps this call in its
  // own stderr capture.
  int rc = tool(int(argv.size()), argv.data());
  *out = ::testing::internal::GetCapturedStdout();
  return rc;
}

// The framework builds a new fixture for each test, so no test sees another's dir_.
class FileToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { rt::DataFile::SetOwner("Harbour Mill Trading!"); }
  // A failed ASSERT leaves a test at once, perhaps with a file open; closing here keeps that from
  // reaching the next test.
  void TearDown() override { rt::CloseAllFiles(); }
  testing::TempDir dir_;
};

TEST_F(FileToolsTest, CheckCreatesRebuildsAndReportsEachFile) {
  std::string out;
  // The folder starts empty. Creating a missing file counts as sound, so the status is 0.
  EXPECT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 0);
  // The spaces follow the tool's format: the name padded to 12, a space, then the count
  // right-aligned in 8, which puts 12 spaces between "ITEM.DAT" and its 0.
  EXPECT_NE(out.find("ITEM.DAT            0 records  4 keys  ok (created)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("COVER.DAT           0 records  2 keys  ok (created)"),
            std::string::npos);
  EXPECT_NE(out.find("EVIDENCE.DAT        0 records  2 keys  ok (created)"),
            std::string::npos)
      << out;
  // The tool leaves no file open and the folder as it found it.
  for (rt::DataFile* f : data::EveryFile()) EXPECT_FALSE(f->is_open());
  EXPECT_EQ(rt::DataFile::directory(), ".");

  // Two owners through the file service, then damage and loss.
  rt::DataFile::SetDirectory(dir_.path());
  // The file objects find their files through the shared directory, so it must be set before the
  // open.
  ASSERT_TRUE(data::OWNERS.Open().ok());
  for (int i = 1; i <= 2; ++i) {
    data::OWN.Clear();
    data::OWN.OWNER = "Owner " + std::to_string(i);
    data::OWN.OWNER_ID = uint8_t(i);
    ASSERT_TRUE(data::OWNERS.Add().ok());
  }
  // Closed before its key file is removed, so that the next check opens it afresh and meets the
  // loss.
  data::OWNERS.Close();
  rt::DataFile::SetDirectory(".");
  std::remove(dir_.File("OWNERS.KEY").c_str());
  { std::ofstream(dir_.File("POLICIES.DAT"), std::ios::trunc) << "not mine"; }

  // One file beyond repair makes the status 1, yet the others are still checked and repaired.
  EXPECT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 1);
  EXPECT_NE(
      out.find("OWNERS.DAT          2 records  2 keys  ok (keys rebuilt)"),
      std::string::npos)
      << out;
  // The 45 is the status code printed before its text. A file that exists but is foreign is
  // reported and not created anew; only one that is not found is.
  EXPECT_NE(out.find("POLICIES.DAT        0 records  3 keys  45 Invalid Data "
                     "File: not a HINV data file"),
            std::string::npos)
      << out;
  // The newline directly after "ok" shows that no note follows: "(created)" belongs to the first
  // run alone.
  EXPECT_NE(out.find("ITEM.DAT            0 records  4 keys  ok\n"),
            std::string::npos);
}

TEST_F(FileToolsTest, DumpShowsTheSelfDescriptionAndEveryRecord) {
  std::string out;
  // Dump creates nothing, so check has to make the files first.
  ASSERT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 0);
  rt::DataFile::SetDirectory(dir_.path());
  ASSERT_TRUE(data::LOCATION.Open().ok());
  data::LOC.Clear();
  data::LOC.ROOM = "Kitchen";
  data::LOC.ROOM_NO = 7;
  ASSERT_TRUE(data::LOCATION.Add().ok());
  data::LOCATION.Close();
  rt::DataFile::SetDirectory(".");

  EXPECT_EQ(Invoke(RunDump, {"dump", dir_.File("LOCATION.DAT")}, &out), 0);
  // In a key line the component reads type, field, offset, width: "BYTE 2 25 1" is field 2,
  // counted from 1, one byte at offset 25. Columns take the wider of name and value, so
  // LOC:ROOM_NO is 11 wide although a byte needs 3, and its 7 stands at the right.
  for (const char* want :
       {"attribute 0xA0  words 1 0  fields 2  stored record length 31  keys 2 "
        " record RECORD  prefix LOC",
        "   1  STRING    LOC:ROOM               0     25          0         0",
        "   2  BYTE      LOC:ROOM_NO           25      1          0         0",
        "   1  LOC:ROOM_NO_KEY   0x20            1   BYTE 2 25 1",
        "   2  LOC:ROOM_KEY      0x20           25   STRING 1 0 25",
        "pointer | LOC:ROOM                  | LOC:ROOM_NO",
        "      1 | Kitchen                   |           7", "1 records"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;

  EXPECT_EQ(Invoke(RunDump, {"dump", dir_.File("COVER.DAT")}, &out), 0);
  EXPECT_NE(out.find("attribute 0xE6"), std::string::npos);
  EXPECT_NE(out.find("COV:INS_DESC_KEY  0x60"), std::string::npos);

  rt::DataFile::SetDirectory(dir_.path());
  ASSERT_TRUE(data::EVIDENCE.Open().ok());
  data::EVI.Clear();
  data::EVI.ITEM_REF = 1234;
  // Dump shows the kind as its stored number, the 2 expected below.
  data::EVI.KIND = uint8_t(data::EvidenceKind::kReceipt);
  data::EVI.ORIG_NAME = "till.pdf";
  data::EVI.NOTE = "from the shop";
  ASSERT_TRUE(data::EVIDENCE.Add().ok());
  data::EVIDENCE.Close();
  rt::DataFile::SetDirectory(".");
  // Given in lower case on purpose: dump raises the file name to capitals before looking it up and
  // leaves the folder part alone.
  EXPECT_EQ(Invoke(RunDump, {"dump", dir_.File("evidence.dat")}, &out), 0);
  for (const char* want :
       {"fields 8  stored record length 266  keys 2  record RECORD  prefix EVI",
        "   1  EVI:ITEM_REF_KEY  0x30            4   LONG 1 0 4",
        "   2  EVI:STORED_KEY    0x30           64   STRING 4 85 64",
        "        1234 |        2 | till.pdf", "1 records"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;

  // Refused by its name before anything is read, hence 2 for a bad call and not 1; whether the
  // file exists does not matter.
  EXPECT_EQ(Invoke(RunDump, {"dump", dir_.File("NOTES.TXT")}, &out), 2);
  std::remove(dir_.File("ITEM.DAT").c_str());
  // A known name without a file gets past that test and fails at the read, hence 1.
  EXPECT_EQ(Invoke(RunDump, {"dump", dir_.File("ITEM.DAT")}, &out), 1);
  EXPECT_FALSE(std::ifstream(dir_.File("ITEM.DAT")).good())
      << "dump never creates a file";
}

// Dump refuses what is not a regular file under a data file's name in the
// words of the other tools, and leaves it as it is.
TEST_F(FileToolsTest, DumpRefusesLinksAndFifosAsTheOtherToolsDo) {
  std::string out;
  ASSERT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 0);
  // The good file stays in the folder under another name, so the link to it can be refused only
  // for being a link, not for its contents.
  const std::string sound = dir_.File("SOUND.DAT");
  ASSERT_EQ(std::rename(dir_.File("ITEM.DAT").c_str(), sound.c_str()), 0);
  // One kind of object to put in place of ITEM.DAT. The function make returns 0 on success, as the
  // system calls it wraps do, and reason is what dump must say.
  struct Case {
    const char* what;
    std::function<int(const std::string&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"dangling link",
       [&](const std::string& p) {
         // A symbolic link may be made without its target existing, so this succeeds and leaves a
         // link to nothing.
         return ::symlink(dir_.File("AWAY/ITEM.DAT").c_str(), p.c_str());
       },
       "45 Invalid Data File: is a symbolic link"},
      {"link to a sound file",
       [&](const std::string& p) {
         return ::symlink(sound.c_str(), p.c_str());
       },
       "45 Invalid Data File: is a symbolic link"},
      {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); },
       "45 Invalid Data File: is a FIFO"},
  };
  const std::string item = dir_.File("ITEM.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the object of the case before, since neither symlink nor mkfifo replaces an existing
    // name. Removing a link leaves its target, so SOUND.DAT survives. In the first round there is
    // nothing to remove and the result is ignored.
    std::remove(item.c_str());
    ASSERT_EQ(c.make(item), 0);
    ::testing::internal::CaptureStderr();
    // An ordinary blocking open of a FIFO waits for a writer, so a test that hangs here means dump
    // opened the path before looking at its type.
    EXPECT_EQ(Invoke(RunDump, {"dump", item}, &out), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    struct stat st;
    // lstat looks at the link itself. stat would follow it, failing on the dangling one and
    // finding a regular file behind the other.
    ASSERT_EQ(::lstat(item.c_str(), &st), 0) << "dump left it as it was";
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
}

TEST_F(FileToolsTest, DumpShowsDatesTimesAndMoneyReadableBesideTheNumbers) {
  std::string out;
  ASSERT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 0);
  rt::DataFile::SetDirectory(dir_.path());
  ASSERT_TRUE(data::ITEM.Open().ok());
  data::ITE.Clear();
  data::ITE.ITEM = "Kettle";
  data::ITE.VALUE = 123456;                              // £1,234.56
  data::ITE.DATE_ACQUIRD = rt::DayNumber(25, 12, 2026);  // 46387 by the epoch
  data::ITE.DATE_DESPOSD = 0;                            // no date
  data::ITE.UPDATE_DATE = rt::DayNumber(1, 3, 1999);
  // Hundredths of a second: 12861 whole seconds are 3 hours (10800), 34 minutes (2040) and 21
  // seconds, with 15 hundredths over.
  data::ITE.LAST_TIME = 1286115;  // 03:34:21.15
  ASSERT_TRUE(data::ITEM.Add().ok());
  data::ITEM.Close();
  rt::DataFile::SetDirectory(".");

  EXPECT_EQ(Invoke(RunDump, {"dump", dir_.File("ITEM.DAT")}, &out), 0);
  // The day number is computed rather than written out, so this checks how dump lays out a date
  // and not the epoch.
  const std::string acquired =
      std::to_string(rt::DayNumber(25, 12, 2026)) + " 25/12/2026";
  const std::string updated =
      std::to_string(rt::DayNumber(1, 3, 1999)) + " 01/03/1999";
  // Money shows without a thousands separator. The last text is the zero date: a lone 0 at the
  // right of a date column 20 wide, with no day beside it.
  for (const std::string& want :
       {acquired, updated, std::string("1286115 03:34:21"),
        std::string("|   1234.56 |"), std::string("|                    0 |")})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

// A key page garbled on disk: the check names the damage, rebuilds the
// keys and exits 0; the next check finds every file "ok".
TEST_F(FileToolsTest, CheckRepairsDamagedKeyPagesAndSaysSo) {
  std::string out;
  ASSERT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 0);
  rt::DataFile::SetDirectory(dir_.path());
  ASSERT_TRUE(data::POLICIES.Open().ok());
  // Ten records whose numbers, insurers and cover types all differ, so that the rebuilt keys have
  // something to order.
  for (int i = 1; i <= 10; ++i) {
    data::POL.Clear();
    data::POL.POL_NUM = "P-" + std::to_string(1000 + i);
    data::POL.INSURER_ID = uint8_t(i);
    data::POL.COVER_TYPE = uint8_t(i);
    ASSERT_TRUE(data::POLICIES.Add().ok());
  }
  data::POLICIES.Close();
  rt::DataFile::SetDirectory(".");
  {
    // Opened for reading and writing so that the rest of the file is kept; a plain output stream
    // would empty it.
    std::fstream key(dir_.File("POLICIES.KEY"),
                     std::ios::in | std::ios::out | std::ios::binary);
    // Byte 5096 lies in the second 4096 bytes, which the message below calls page 1, counting from
    // 0. Bytes 5096 to 5127 are overwritten.
    key.seekp(4096 + 1000);
    key.write("thirty-two bytes of garbage here", 32);
  }
  EXPECT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 0) << out;
  // The words after "keys rebuilt: " are the status text of the key check with everything up to
  // its first ": " cut off.
  EXPECT_NE(out.find("POLICIES.DAT       10 records  3 keys  ok (keys rebuilt: "
                     "a page fails its checksum (page 1))"),
            std::string::npos)
      << out;
  // The second run shows that the rebuilt keys reached the disk and were not only held in memory.
  EXPECT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 0);
  EXPECT_NE(out.find("POLICIES.DAT       10 records  3 keys  ok\n"),
            std::string::npos)
      << out;
}

// A damaged record cannot be mended without losing it: every check lists
// its slot and exits 1, and the other records are all there. A file of the
// first format is upgraded by the first check and said so once.
TEST_F(FileToolsTest, CheckListsEachDamagedSlotAndSaysWhatItUpgraded) {
  std::string out;
  ASSERT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 0);
  rt::DataFile::SetDirectory(dir_.path());
  ASSERT_TRUE(data::OWNERS.Open().ok());
  for (int i = 1; i <= 5; ++i) {
    data::OWN.Clear();
    data::OWN.OWNER = "Owner " + std::to_string(i);
    data::OWN.OWNER_ID = uint8_t(i);
    ASSERT_TRUE(data::OWNERS.Add().ok());
  }
  // Slots 2 and 4 are not neighbours, so the listing must go on past a damaged slot to a good one
  // and back. Three of the five records remain.
  ASSERT_EQ(hinv::testing::DamageSlots(data::OWNERS, {2, 4}), "");
  data::OWNERS.Close();
  rt::DataFile::SetDirectory(".");
  std::string dat;
  {
    std::ifstream in(dir_.File("ITEM.DAT"), std::ios::binary);
    dat.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The unnamed stream closes at the end of this statement, so the old-format bytes are written
  // before check opens the file. ITEM.DAT is used because the damage sits in OWNERS.DAT and the
  // two results stay apart.
  std::ofstream(dir_.File("ITEM.DAT"), std::ios::binary | std::ios::trunc)
      << hinv::testing::ToFirstFormat(dat, data::ItemDef().record_length);

  // The damage must be told in both runs, the upgrade in the first only.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Invoke(RunCheck, {"check", dir_.path()}, &out), 1) << out;
    EXPECT_NE(out.find("OWNERS.DAT          3 records  2 keys  2 damaged "
                       "records in OWNERS.DAT, slots 2, 4"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  damaged record in slot 2 (checksum fails)\n"
                       "  damaged record in slot 4 (checksum fails)\n"),
              std::string::npos)
        << out;
    // One comparison covers both rounds: run 1 must find the text and run 2 must not.
    EXPECT_EQ(out.find("ITEM.DAT            0 records  4 keys  ok (upgraded "
                       "from format 1)") != std::string::npos,
              run == 1)
        << out;
  }
}

// A read that fails while dump walks the records, or check walks a key or
// the physical order, is said and fails the tool (status 1), never taken
// for the end: no short count passes for the file's. The items fill more
// than one read window, so that the last read of each run is its walk's.
TEST_F(FileToolsTest, AReadThatFailsInAWalkFailsTheTool) {
  rt::DataFile::SetDirectory(dir_.path());
  ASSERT_EQ(data::ITEM.Create().code(), 0);
  ASSERT_TRUE(data::ITEM.BeginBulkLoad().ok());
  for (int i = 0; i < 20000; ++i) {
    data::ITE.Clear();
    data::ITE.ITEM = "Item " + std::to_string(i);
    ASSERT_TRUE(data::ITEM.Add().ok());
  }
  // The load is ended before the file is closed and handed to the tools.
  ASSERT_TRUE(data::ITEM.EndBulkLoad().ok());
  ASSERT_TRUE(data::ITEM.Close().ok());
  rt::DataFile::SetDirectory(".");
  hinv::testing::FailingReadEnv env;
  rt::DataFile::SetEnv(&env);
  // Puts the default environment back even when an ASSERT leaves early. Declared after env, it is
  // destroyed first, so the data layer lets go of env before env is gone, and TearDown closes
  // files without it.
  struct DefaultEnvAfter {
    ~DefaultEnvAfter() { rt::DataFile::SetEnv(nullptr); }
  } default_env_after;
  const std::string item = dir_.File("ITEM.DAT");
  struct Case {
    const char* tool;
    int (*run)(int, char**);
    std::vector<std::string> args;
    const char* whole;  // what the run read whole says
  } cases[] = {
      {"dump", RunDump, {"dump", item}, "20000 records"},
      {"check", RunCheck, {"check", dir_.path()}, "20000 records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    std::string out;
    // The first run succeeds and counts the reads of ITEM.DAT; that count then picks the read to
    // fail in the second. This holds only while both runs read the file in the same pattern.
    env.CountReads("ITEM.DAT");
    ASSERT_EQ(Invoke(c.run, c.args, &out), 0) << out;

    EXPECT_NE(out.find(c.whole), std::string::npos) << out;
    env.FailRead("ITEM.DAT", env.counted(), 1000);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Invoke(c.run, c.args, &out), 1) << out;
    const std::string err = ::testing::internal::GetCapturedStderr();
    env.FailRead("", 0);
    // Dump reports the failure on standard error, check in the file's line on standard output, so
    // both texts are searched together.
    EXPECT_NE((out + err).find("Input/output error"), std::string::npos)
        << out << err;
    // Dump prints its total only after a walk that reached the end. Check prints the file's own
    // record count whatever its walks found, so the number may still appear there.
    if (std::string(c.tool) == "dump")
      EXPECT_EQ(out.find(c.whole), std::string::npos);
  }
}

// Needs no files: both tools answer --help before they touch a folder.
TEST_F(FileToolsTest, BothToolsExplainThemselves) {
  std::string out;
  EXPECT_EQ(Invoke(RunCheck, {"check", "--help"}, &out), 0);
  EXPECT_NE(out.find("usage: hinv check [DIR]"), std::string::npos);
  EXPECT_EQ(Invoke(RunDump, {"dump", "--help"}, &out), 0);
  EXPECT_NE(out.find("usage: hinv dump FILE"), std::string::npos);
}

}  // namespace
}  // namespace hinv::app
