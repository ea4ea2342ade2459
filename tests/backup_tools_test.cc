// `hinv backup`, `hinv restore` and `hinv verify` through the real binary:
// a restore gives the same files; damaged, cut and foreign archives are
// refused with the target folder untouched; a backup refuses a folder in
// use and, killed at any moment, never leaves a file under its name.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/files.h"
#include "exchange/backup.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace hinv::testing {
namespace {

// Each test runs the hinv binary as a separate process and judges it by exit status, printed text
// and what is on disk afterwards. Demo fills a data folder by running the binary, and Path places
// each name inside the test's own temporary folder, so archives, sources and targets sit side by
// side there. Some steps also use the data layer inside the test process. Its owner and open files
// are state shared by the whole process, so SetUp sets the owner first and TearDown closes the
// files before dir_ is destroyed.
class BackupToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { rt::DataFile::SetOwner("Harbour Mill Trading!"); }
  void TearDown() override { rt::CloseAllFiles(); }
  std::string Path(const std::string& name) { return dir_.File(name); }
  // A failed ASSERT_EQ returns from Demo alone; the calling test carries on with its next line.
  void Demo(int items, const std::string& folder) {
    ASSERT_EQ(RunHinv({"demo", std::to_string(items), Path(folder)}).status, 0);
  }
  TempDir dir_;
};

TEST_F(BackupToolsTest, RestoreGivesTheSameFilesFromZstdAndGzip) {
  Demo(1000, "a");
  // The two rounds pass the same arguments apart from the archive's name; no option names the
  // compression.
  for (const char* name : {"a.tar.zst", "a.tar.gz"}) {
    SCOPED_TRACE(name);
    ToolRun r = RunHinv({"backup", Path(name), Path("a")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunHinv({"verify", Path(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ITEM.DAT"), std::string::npos);
    EXPECT_NE(r.out.find("1000 records  ok"), std::string::npos) << r.out;
    // Each round needs a target of its own, r-a.tar.zst then r-a.tar.gz, because a restore refuses
    // a folder that already holds files.
    const std::string into = Path(std::string("r-") + name);
    r = RunHinv({"restore", Path(name), into});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Dumps(Path("a")), Dumps(into));
    // The keys were built: the folder opens without a rebuild.
    r = RunHinv({"check", into});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("rebuilt"), std::string::npos) << r.out;
  }
  // An empty folder is restored into; one with anything in it is not.
  std::filesystem::create_directory(Path("empty"));
  // The order matters: this restore fills the folder, and that is what makes the same command fail
  // the second time.
  EXPECT_EQ(RunHinv({"restore", Path("a.tar.zst"), Path("empty")}).status, 0);
  ToolRun r = RunHinv({"restore", Path("a.tar.zst"), Path("empty")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not empty"), std::string::npos) << r.err;
}

// An archive of plain files written by another program (libarchive
// directly): a well-formed .tar.zst that is not HINV's.
void WriteForeignArchive(const std::string& path, const std::string& from) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_zstd(a);
  archive_write_open_filename(a, path.c_str());
  // Entries carry the real file names and undamaged bytes, so neither can be the cause of a
  // refusal.
  for (rt::DataFile* f : data::AllFiles()) {
    const std::string name(f->def().file_name);
    const std::string bytes = FileBytes(from + "/" + name);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // A tar header comes before its data and states the length, so the size must be set before the
    // header is written.
    archive_entry_set_size(e, la_int64_t(bytes.size()));
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive and flushes the zstd filter; the caller reads the file
  // back straight afterwards.
  archive_write_close(a);
  archive_write_free(a);
}

TEST_F(BackupToolsTest,
       DamagedCutAndForeignArchivesAreRefusedAndDirIsUntouched) {
  Demo(200, "a");
  ASSERT_EQ(RunHinv({"backup", Path("a.tar.zst"), Path("a")}).status, 0);
  const std::string good = FileBytes(Path("a.tar.zst"));
  std::filesystem::create_directory(Path("empty"));
  struct Case {
    std::string name, bytes;
  };
  std::vector<Case> cases;
  std::mt19937 rng(7);
  for (int i = 0; i < 12; ++i) {
    std::string b = good;
    // Flipping one bit always changes the byte: a draw of 5 gives the mask 0x20, which turns 0x41
    // into 0x61.
    b[rng() % b.size()] ^= char(1 << (rng() % 8));
    cases.push_back({"changed byte " + std::to_string(i), b});
  }
  cases.push_back({"first byte changed",
                   std::string(1, char(good[0] ^ 1)) + good.substr(1)});
  cases.push_back({"last byte changed",
                   good.substr(0, good.size() - 1) + char(good.back() ^ 1)});
  // For an archive of 1000 bytes the cuts keep 0, 100, 500 and 999. The archive must be longer
  // than 100 bytes, or substr would return it whole and the case would hold a good archive.
  for (size_t cut : {size_t(0), size_t(100), good.size() / 2, good.size() - 1})
    cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
  WriteForeignArchive(Path("foreign.tar.zst"), Path("a"));
  cases.push_back({"foreign .tar.zst", FileBytes(Path("foreign.tar.zst"))});
  cases.push_back({"not an archive", "just some text\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share this name and both targets. A refused restore must leave "new" absent and
    // "empty" empty, so each case starts from the same state.
    PutFile(Path("bad.tar.zst"), c.bytes);
    ToolRun r = RunHinv({"verify", Path("bad.tar.zst")});
    EXPECT_EQ(r.status, 1);
    // One newline means the refusal is a single line of text.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    r = RunHinv({"restore", Path("bad.tar.zst"), Path("new")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("new")));
    r = RunHinv({"restore", Path("bad.tar.zst"), Path("empty")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(Path("empty")));
  }
  // The parent folder keeps no half-restored copy either.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".hinv-restore"),
              std::string::npos);
}

TEST_F(BackupToolsTest, EveryChangedByteOfASmallArchiveIsFound) {
  Demo(2, "a");
  ASSERT_EQ(RunHinv({"backup", Path("a.tar.gz"), Path("a")}).status, 0);
  const std::string good = FileBytes(Path("a.tar.gz"));
  exchange::BackupContents contents;
  // The unchanged archive must read well first, or the failures below would prove nothing about
  // the changed byte.
  ASSERT_TRUE(exchange::ReadBackup(Path("a.tar.gz"), &contents).ok());
  // ReadBackup is called directly, so no process is started per byte. Each round reads a whole
  // archive, so the cost grows with the square of its size; two items keep it small. gzip's own
  // CRC-32 covers the unpacked data but not header bytes such as the time stamp, and changes there
  // must be found too.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string b = good;
    b[i] ^= 0x20;
    PutFile(Path("bad.tar.gz"), b);
    ASSERT_FALSE(exchange::ReadBackup(Path("bad.tar.gz"), &contents).ok())
        << "byte " << i;
  }
}

TEST_F(BackupToolsTest, AFolderInUseIsRefusedAndNoArchiveIsLeft) {
  Demo(10, "a");
  rt::DataFile::SetDirectory(Path("a"));
  ASSERT_TRUE(data::ITEM.Open().ok());  // as a running HINV holds it
  ToolRun r = RunHinv({"backup", Path("a.tar.zst"), Path("a")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in use by another program"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(Path("a.tar.zst")));
  // Taken with ITEM already open, so whatever opening does to the files is included and does not
  // count as a change.
  const auto before = Snapshot(Path("a"));
  ASSERT_EQ(RunHinv({"export", Path("a.json"), Path("b")}).status, 1);
  PutFile(Path("in.csv"),
          "HB.name,HB.location,HB.purchase_time\nX,Hall,2020-01-01\n");
  r = RunHinv({"import", Path("in.csv"), Path("a")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in use by another program"), std::string::npos)
      << r.err;
  data::ITEM.Close();
  // The directory is shared by the whole process and TearDown does not put it back.
  rt::DataFile::SetDirectory(".");
  EXPECT_TRUE(Snapshot(Path("a")) == before);
}

TEST_F(BackupToolsTest, ABackupKilledAtAnyMomentLeavesNoFileUnderItsName) {
  Demo(100000, "a");
  std::mt19937 rng(11);
  int whole = 0;
  for (int i = 0; i < 25; ++i) {
    // A new name each round, so an archive from an earlier round cannot be taken for this one's.
    const std::string name = Path("k" + std::to_string(i) + ".tar.zst");
    pid_t pid = StartHinv({"backup", name, Path("a")});
    // Waits from 0 to 149999 microseconds, so the kills land at different points of the run.
    usleep(useconds_t(rng() % 150000));
    // SIGKILL cannot be caught, so the backup gets no chance to tidy up. A child that has already
    // finished keeps its pid until waitpid, so the signal cannot reach another process.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // No file is a good result; one that exists must verify as complete.
    if (!std::filesystem::exists(name)) continue;
    ++whole;
    ToolRun r = RunHinv({"verify", name});
    EXPECT_EQ(r.status, 0) << "kill " << i << ": " << r.err;
  }
  // Some kills came too late to stop the backup, and every such archive
  // was whole; the files themselves are still sound.
  RecordProperty("whole_archives", whole);
  EXPECT_EQ(RunHinv({"check", Path("a")}).status, 0);
}

}  // namespace
}  // namespace hinv::testing
