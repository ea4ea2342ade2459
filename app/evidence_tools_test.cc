// `hinv evidence` and the evidence part of `hinv check`, as a script sees
// them: exit status, output and the files left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tools.h"
#include "data/evidence.h"
#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"

namespace hinv::app {
namespace {

namespace fs = std::filesystem;

// Calls the tool in-process with both streams captured. The strings in args own the memory behind
// argv until the call returns.
int Invoke(std::vector<std::string> args, std::string* out,
           std::string* err = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int rc = RunTool(int(argv.size()), argv.data());
  *out = ::testing::internal::GetCapturedStdout();
  // Fetched even when the caller does not want it, because this call also ends the capture, and
  // googletest allows only one stderr capture at a time.
  const std::string e = ::testing::internal::GetCapturedStderr();
  if (err != nullptr) *err = e;
  return rc;
}

class EvidenceToolsTest : public ::testing::Test {
 protected:
  // Four demo items, numbered from 1, and two small files with different contents, so that their
  // hashes differ.
  void SetUp() override {
    std::string out;
    ASSERT_EQ(Invoke({"hinv", "demo", "4", dir_.path()}, &out), 0);
    std::ofstream(dir_.File("till.pdf")) << "till receipt";
    std::ofstream(dir_.File("front.jpg")) << "front photo";
  }
  // The tests also open the global files directly. Closing them here covers a test that stopped
  // halfway, before dir_ is removed.
  void TearDown() override { rt::CloseAllFiles(); }
  testing::TempDir dir_;
};

TEST_F(EvidenceToolsTest, AddListAndMissing) {
  std::string out, err;
  // "rec" is enough of a start to select Receipt, the name the output must show.
  EXPECT_EQ(Invoke({"hinv", "evidence", "add", "1", dir_.File("till.pdf"),
                    "--kind", "rec", "--note", "from the shop", dir_.path()},
                   &out),
            0);
  EXPECT_NE(out.find("Receipt"), std::string::npos) << out;
  // The same file on a second item is stored once.
  EXPECT_EQ(Invoke({"hinv", "evidence", "add", "2", dir_.File("till.pdf"),
                    dir_.path()},
                   &out),
            0);
  EXPECT_EQ(Invoke({"hinv", "evidence", "add", "3", dir_.File("front.jpg"),
                    "--kind", "Photo", dir_.path()},
                   &out),
            0);
  // Three additions but only two distinct contents, so the folder holds two files.
  int stored = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator(dir_.File("evidence")))
    ++stored;
  EXPECT_EQ(stored, 2);

  EXPECT_EQ(Invoke({"hinv", "evidence", "list", "1", dir_.path()}, &out), 0);
  // Checks the line's ending: the original name, two blanks and the note in brackets.
  EXPECT_NE(out.find("till.pdf  (from the shop)"), std::string::npos) << out;
  EXPECT_EQ(out.find("front.jpg"), std::string::npos) << out;
  // The folder path does not parse as a reference, so all three pieces are listed, one line each.
  EXPECT_EQ(Invoke({"hinv", "evidence", "list", dir_.path()}, &out), 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;

  // With a limit of 0 every demo item is worth enough to count. Item 1 has a receipt and item 3 a
  // photo, which leaves items 2 and 4, two lines.
  EXPECT_EQ(
      Invoke({"hinv", "evidence", "missing", "--over", "0", dir_.path()}, &out),
      0);
  // Item 2's file is Other: it still lacks a receipt or photo.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  // The reference is printed six wide at the start of a line, so item 1 is looked for after a line
  // break here and at the very start of the output next.
  EXPECT_EQ(out.find("\n     1 "), std::string::npos) << out;
  EXPECT_EQ(out.rfind("     1 ", 0), std::string::npos) << out;
}

TEST_F(EvidenceToolsTest, BadArgumentsAndRefusedFiles) {
  // Arguments after "hinv evidence", the expected exit status, and a piece of text that stderr
  // must contain.
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* says;
  } cases[] = {
      {{"add", "1"}, 2, "usage"},
      {{"add", "x", "f"}, 2, "usage"},
      {{"add", "1", "f", "--kind", "Snapshot"}, 2, "unknown kind"},
      {{"add", "1", "f", "--note", std::string(41, 'n')}, 2, "40 characters"},
      {{"missing", "--over", "lots"}, 2, "usage"},
      {{"frobnicate"}, 2, "usage"},
      {{"add", "99", "till.pdf"}, 1, "no item with reference 99"},
      {{"add", "1", "absent.jpg"}, 1, "no such file"},
      {{"add", "1", "."}, 1, "not a regular file"},
  };
  for (Case& c : cases) {
    std::vector<std::string> args = {"hinv", "evidence"};
    // The three real paths are moved into the temporary folder, "." becoming the folder itself.
    // The plain "f" needs no file, since those cases are refused before it would be opened.
    for (const std::string& a : c.args)
      args.push_back(
          a == "till.pdf" || a == "absent.jpg" || a == "." ? dir_.File(a) : a);
    // Cases of status 1 get as far as the data, so they need the folder argument; those of status
    // 2 end before one is used.
    if (c.rc == 1) args.push_back(dir_.path());
    std::string out, err;
    EXPECT_EQ(Invoke(args, &out, &err), c.rc) << c.args[0];
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // The usage text has three lines and every other message exactly one.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'),
              c.rc == 2 && std::string(c.says) == "usage" ? 3 : 1)
        << err;
  }
  std::string out;
  // None of the refused additions may have left a record behind.
  EXPECT_EQ(Invoke({"hinv", "evidence", "list", dir_.path()}, &out), 0);
  EXPECT_TRUE(out.empty()) << out;
}

TEST_F(EvidenceToolsTest, CheckReportsMissingChangedAndUnreferencedFiles) {
  std::string out;
  ASSERT_EQ(Invoke({"hinv", "evidence", "add", "1", dir_.File("till.pdf"),
                    dir_.path()},
                   &out),
            0);
  ASSERT_EQ(Invoke({"hinv", "evidence", "add", "2", dir_.File("front.jpg"),
                    dir_.path()},
                   &out),
            0);
  // Both stored files are still intact, so the check passes; this is the baseline for the damage
  // done below.
  EXPECT_EQ(Invoke({"hinv", "check", dir_.path()}, &out), 0);
  EXPECT_NE(out.find("EVIDENCE.DAT        2 records  2 keys  ok"),
            std::string::npos)
      << out;

  // The stored names are read from the folder rather than worked out. The order of a directory
  // walk is unspecified, but the expected texts use the same elements, so it does not matter which
  // file is altered and which removed.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir_.File("evidence")))
    files.push_back(e.path());
  ASSERT_EQ(files.size(), 2u);
  // One appended byte changes the contents while the name stays the same.
  std::ofstream(files[0], std::ios::app) << "!";
  fs::remove(files[1]);
  // A name that is not one of the stored ones, to see that the check reports the file separately.
  std::ofstream(dir_.File("evidence/holiday.jpg")) << "someone else's";

  EXPECT_EQ(Invoke({"hinv", "check", dir_.path()}, &out), 1);
  // The last text is the summary, where the three alterations must be counted once each: one
  // missing, one changed, one not HINV's.
  for (const std::string& want :
       {files[0].filename().string() + "  changed",
        files[1].filename().string() + "  missing",
        std::string("holiday.jpg  not HINV's: left alone"),
        std::string("1 missing 1 changed 0 unreferenced 1 not HINV's")})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  // Listing still succeeds with status 0; the damage appears only as marks on the lines.
  EXPECT_EQ(Invoke({"hinv", "evidence", "list", dir_.path()}, &out), 0);
  EXPECT_NE(out.find("CHANGED"), std::string::npos) << out;
  EXPECT_NE(out.find("MISSING"), std::string::npos) << out;
}

// Evidence kept when its item was deleted: the check lists it (no damage:
// nothing is lost) and the evidence list marks it.
TEST_F(EvidenceToolsTest, EvidenceWhoseItemIsGoneIsListedAndMarked) {
  std::string out;
  ASSERT_EQ(Invoke({"hinv", "evidence", "add", "2", dir_.File("till.pdf"),
                    dir_.path()},
                   &out),
            0);
  ASSERT_EQ(Invoke({"hinv", "evidence", "add", "3", dir_.File("front.jpg"),
                    dir_.path()},
                   &out),
            0);
  // out holds the output of the last addition only, and item 3 still exists, so no mark is due.
  EXPECT_EQ(out.find("NO ITEM"), std::string::npos) << out;
  // The item is deleted through the global file object rather than a tool. The directory must
  // point at the test folder for Open, and is put back afterwards so that the tools start from the
  // usual state.
  rt::DataFile::SetDirectory(dir_.path());
  ASSERT_TRUE(data::ITEM.Open().ok());
  // Delete acts on the current record, so item 2 has to be fetched first.
  ASSERT_TRUE(data::ITEM.GetNumber(2).ok());
  ASSERT_TRUE(data::ITEM.Delete().ok());
  rt::CloseAllFiles();
  rt::DataFile::SetDirectory(".");

  EXPECT_EQ(Invoke({"hinv", "check", dir_.path()}, &out), 0) << out;
  EXPECT_NE(out.find("evidence for item 2, which no longer exists\n"),
            std::string::npos)
      << out;
  // Item 3 still exists and must not be reported.
  EXPECT_EQ(out.find("item 3,"), std::string::npos) << out;
  EXPECT_EQ(Invoke({"hinv", "evidence", "list", dir_.path()}, &out), 0);
  const size_t eol = out.find('\n');
  ASSERT_NE(eol, std::string::npos) << out;
  EXPECT_EQ(out.rfind("     2 ", 0), 0u) << out;
  // "  NO ITEM" is nine characters long, two blanks and seven more, so the nine before the line
  // break must be exactly the mark.
  EXPECT_EQ(out.substr(eol - 9, 9), "  NO ITEM") << out;
  // From the first line break on there is no further mark, so item 3's line is free of it.
  EXPECT_EQ(out.find("NO ITEM", eol), std::string::npos) << out;
}

// A folder whose EVIDENCE.DAT is of version 1 (the item's slot, here after
// the first item went and the others moved up a slot): the first tool to
// open it upgrades it and says so, once; the piece stays with its item.
TEST_F(EvidenceToolsTest, AnOldEvidenceFileIsUpgradedOnceAndSaysSo) {
  std::string out, err;
  ASSERT_EQ(Invoke({"hinv", "evidence", "add", "2", dir_.File("till.pdf"),
                    "--kind", "receipt", dir_.path()},
                   &out),
            0);
  rt::DataFile::SetDirectory(dir_.path());
  ASSERT_TRUE(data::ITEM.Open().ok());
  ASSERT_TRUE(data::ITEM.GetNumber(1).ok());
  ASSERT_TRUE(data::ITEM.Delete().ok());
  // Closes the gap left by item 1. Item 2 keeps its record number but moves to slot 1, so number
  // and slot now differ and the test can tell which one the evidence refers to.
  ASSERT_TRUE(data::ITEM.Reorganise().ok());
  ASSERT_TRUE(data::ITEM.GetNumber(2).ok());
  ASSERT_EQ(data::ITEM.Pointer(), 1u);
  ASSERT_TRUE(data::EVIDENCE.Open().ok());
  ASSERT_TRUE(data::EVIDENCE.GetAt(1).ok());
  // Taken while the file is open; the bytes serve below to write the same piece into an old file.
  const std::vector<uint8_t> record = data::EVI.Snapshot();
  rt::CloseAllFiles();
  fs::remove(dir_.File("EVIDENCE.DAT"));
  // The key file goes too, so that Create starts with neither file present.
  fs::remove(dir_.File("EVIDENCE.KEY"));
  {
    // A private buffer and file object with the version 1 definition; the global EVIDENCE object
    // keeps the current one. The directory set above is still in force, so the old file is created
    // in the test folder.
    rt::RecordBuffer old(data::EvidenceDefVersion1());
    rt::DataFile v1(data::EvidenceDefVersion1(), &old);
    ASSERT_TRUE(v1.Create().ok());
    // The whole record is copied first and the reference overwritten after it; the other way round
    // the copy would bring back the number 2.
    old.CopyFrom(record.data());
    rt::LongField(&old, old.Field("EVI:ITEM_REF")).set(1);  // the slot
    ASSERT_TRUE(v1.Add().ok());
    ASSERT_TRUE(v1.Close().ok());
  }
  rt::DataFile::SetDirectory(".");

  // The check is the first tool to open the old file, so the upgrade happens here and is noted on
  // the file's line.
  EXPECT_EQ(Invoke({"hinv", "check", dir_.path()}, &out, &err), 0) << out;
  EXPECT_NE(out.find("EVIDENCE.DAT        1 records  2 keys  ok (upgraded "
                     "from version 1)"),
            std::string::npos)
      << out;
  EXPECT_EQ(Invoke({"hinv", "evidence", "list", dir_.path()}, &out, &err), 0);
  // The file is in the current version by now, so the second tool has nothing to announce.
  EXPECT_EQ(err, "") << "said once";
  // The old record said slot 1 and the list says 2: the upgrade turned the slot into the number of
  // the item lying there.
  EXPECT_EQ(out.rfind("     2  Receipt", 0), 0u) << out;
}

}  // namespace
}  // namespace hinv::app
