// The evidence goes wherever the records go: a backup carries evidence/ and
// EVIDENCE.DAT, a restore gives identical dumps and identical stored files
// and refuses a stored file changed in the archive, and the JSON export
// lists each item's evidence.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "exchange/manifest.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace hinv::testing {
namespace {

namespace fs = std::filesystem;

// Runs the hinv commands on a demo folder "a" whose items 1 to 3 have evidence attached, and
// carries it through backup, verify, restore and export. SetUp builds that folder for each test;
// the tests then compare the restored folder "r" with "a", or read what the commands print. Stored
// turns an evidence folder into a map from file name to contents, so equal maps mean the same
// files with the same bytes. The commands in a test run in a fixed order, because each reads what
// an earlier one wrote under the shared temporary folder.
class EvidenceBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::DataFile::SetOwner("Harbour Mill Trading!");
    ASSERT_EQ(RunHinv({"demo", "12", Path("a")}).status, 0);
    PutFile(Path("till.pdf"), "%PDF the till receipt");
    PutFile(Path("front.jpg"), std::string(70000, 'j'));
    // Items 1 and 2 get the same receipt, so three additions leave only two stored files.
    for (const auto& [ref, file, kind] :
         {std::tuple{"1", "till.pdf", "Receipt"},
          {"2", "till.pdf", "Receipt"},
          {"3", "front.jpg", "Photo"}}) {
      ToolRun r = RunHinv({"evidence", "add", ref, Path(file), "--kind", kind,
                           "--note", "kept", Path("a")});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  void TearDown() override { rt::CloseAllFiles(); }
  std::string Path(const std::string& name) { return dir_.File(name); }
  std::map<std::string, std::string> Stored(const std::string& folder) {
    return Snapshot(Path(folder + "/evidence"));
  }
  TempDir dir_;
};

TEST_F(EvidenceBackupTest, RestoreGivesIdenticalDumpsAndStoredFiles) {
  ToolRun r = RunHinv({"backup", Path("a.tar.zst"), Path("a")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunHinv({"verify", Path("a.tar.zst")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("EVIDENCE.DAT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("evidence/"), std::string::npos) << r.out;

  r = RunHinv({"restore", Path("a.tar.zst"), Path("r")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Dumps(Path("a")), Dumps(Path("r")));
  EXPECT_EQ(Stored("r"), Stored("a"));
  // Two empty maps would also be equal; the count rules that out.
  EXPECT_EQ(Stored("r").size(), 2u);
  r = RunHinv({"check", Path("r")});
  EXPECT_EQ(r.status, 0) << r.out;
  r = RunHinv({"evidence", "list", "2", Path("r")});
  // The stored file is named by its hash, so the name and note shown here must have come through
  // in the records.
  EXPECT_NE(r.out.find("till.pdf  (kept)"), std::string::npos) << r.out;
}

// A stored file removed or overwritten behind HINV's back: the backup
// names it and writes nothing, unless the damage is allowed; then the
// archive carries the file as found, and verify and restore name it again.
TEST_F(EvidenceBackupTest, DamagedEvidenceRefusesTheBackupUnlessAllowed) {
  const std::map<std::string, std::string> sound = Stored("a");
  ASSERT_EQ(sound.size(), 2u);
  // A stored file is named by the SHA-256 of its contents in hex, which lets the test work out the
  // path of the receipt it damages.
  const std::string till = exchange::Sha256Hex("%PDF the till receipt");
  ASSERT_EQ(sound.count(till), 1u);
  const struct {
    const char* damage;
    const char* says;
    const char* verify_shows;  // on the file's line, "" when not listed
  } cases[] = {
      {"removed", ": missing", ""},
      {"overwritten", ": changed", "DAMAGED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    // Without this the archive of the case before would still be there, and the check that a
    // refused backup writes nothing would fail.
    fs::remove_all(Path("r"));
    fs::remove(Path("a.tar.zst"));
    if (std::string(c.damage) == "removed")
      fs::remove(Path("a/evidence/" + till));
    else
      PutFile(Path("a/evidence/" + till), "other bytes");
    const std::string line = "evidence/" + till + c.says;

    ToolRun r = RunHinv({"backup", Path("a.tar.zst"), Path("a")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--allow-damaged-evidence"), std::string::npos);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(Path("a.tar.zst")));

    r = RunHinv(
        {"backup", "--allow-damaged-evidence", Path("a.tar.zst"), Path("a")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    r = RunHinv({"verify", Path("a.tar.zst")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    // A removed file never got into the archive, so verify has no row for it and names it only on
    // standard error; an overwritten one has a row.
    const size_t listed = r.out.find("evidence/" + till);
    if (c.verify_shows[0] == '\0') {
      EXPECT_EQ(listed, std::string::npos) << r.out;
    } else {
      ASSERT_NE(listed, std::string::npos) << r.out;
      // Cut down to the file's own row, so that DAMAGED on another row cannot satisfy the check.
      const std::string row =
          r.out.substr(listed, r.out.find('\n', listed) - listed);
      EXPECT_NE(row.find(c.verify_shows), std::string::npos) << row;
    }
    r = RunHinv({"restore", Path("a.tar.zst"), Path("r")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    // Restore brings the damage back as it was, a missing file or other bytes under the old hash,
    // so check must then give status 1.
    EXPECT_EQ(Stored("r"), Stored("a"));
    EXPECT_EQ(RunHinv({"check", Path("r")}).status, 1);
    PutFile(Path("a/evidence/" + till), "%PDF the till receipt");
  }
}

TEST_F(EvidenceBackupTest, AFolderWithoutEvidenceStillBacksUpAndRestores) {
  ASSERT_EQ(RunHinv({"demo", "5", Path("old")}).status, 0);
  fs::remove(Path("old/EVIDENCE.DAT"));
  fs::remove(Path("old/EVIDENCE.KEY"));
  ToolRun r = RunHinv({"backup", Path("old.tar.gz"), Path("old")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunHinv({"restore", Path("old.tar.gz"), Path("r")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunHinv({"check", Path("r")}).status, 0);
  // The archive was made from a folder without this file, so one of the commands since has created
  // it.
  EXPECT_TRUE(fs::exists(Path("r/EVIDENCE.DAT")));
}

TEST_F(EvidenceBackupTest, JsonExportListsEachItemsEvidence) {
  ToolRun r = RunHinv({"export", Path("a.json"), Path("a")});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(FileBytes(Path("a.json")));
  int with_evidence = 0;
  for (const auto& item : doc["items"]) {
    ASSERT_TRUE(item.contains("evidence")) << item.dump();
    if (item["evidence"].empty()) continue;
    ++with_evidence;
    const auto& e = item["evidence"][0];
    EXPECT_TRUE(e["kind"] == "Receipt" || e["kind"] == "Photo") << e.dump();
    EXPECT_EQ(e["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(e["note"], "kept");
    EXPECT_TRUE(e["date"].is_string());
    if (e["name"] == "till.pdf") {
      // The length of "%PDF the till receipt" in bytes.
      EXPECT_EQ(e["size"], 21);
    }
  }
  // One piece each for items 1, 2 and 3; without the count, an export with only empty lists would
  // pass the loop.
  EXPECT_EQ(with_evidence, 3);
}

}  // namespace
}  // namespace hinv::testing
