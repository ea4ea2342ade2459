/*
 * Runs the report service against real files, shell-script print commands and scripted keys, and
 * compares the bytes, windows and status texts that come out. LayoutTest gives its tests a
 * temporary data folder and small sections; PrinterTest adds a print command written on the spot.
 * Keys are pushed before the call that shows a window, since that call waits for one. The
 * terminal, the data folder and the environment variables are process-wide, so a change lasts into
 * later tests until it is set again.
 */
#include "runtime/print/report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"
#include "tests/support/temp_dir.h"

namespace hinv::rt {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A headless terminal that keeps the screen rows seen at each wait for a key.
class WatchingTerminal : public HeadlessTerminal {
 public:
  // The picture is taken before the key is delivered, so seen[n] shows the screen as key n found
  // it. Polls that do not wait leave no picture.
  int ReadKey(bool wait) override {
    if (wait) {
      std::string all;
      for (int r = 1; r <= kScreenRows; ++r) all += screen().RowText(r) + "\n";
      seen.push_back(all);
    }
    return HeadlessTerminal::ReadKey(wait);
  }
  std::vector<std::string> seen;
};

WatchingTerminal& UseWatching() {
  auto t = std::make_unique<WatchingTerminal>();
  WatchingTerminal& ref = *t;
  SetTerminal(std::move(t));
  return ref;
}

TEST(SectionTest, SlotsReplaceTheImageBytes) {
  Section s("ab   cd\n\r  xyz   \r\n\r");
  EXPECT_EQ(s.lines(), 2);
  int a = s.AddSlot(1, 3, 3);
  int b = s.AddSlot(2, 3, 4);
  s.Set(a, "Q");
  s.Set(b, "123456");
  EXPECT_EQ(s.bytes(), "abQ  cd\n\r  1234  \r\n\r");
  EXPECT_EQ(s.Get(b), "1234");
  s.Set(a, "");
  EXPECT_EQ(s.Get(a), "   ");
}

TEST(SectionTest, BlankLinesAreCounted) {
  Section s("T\n\n\n\rX\r\n\r");
  EXPECT_EQ(s.lines(), 4);
  s.Set(s.AddSlot(4, 1, 1), "Y");
  EXPECT_EQ(s.bytes(), "T\n\n\n\rY\r\n\r");
}

// The cases sit on both sides of each end of the range: 32768 - 65536 = -32768, -32769 + 65536 =
// 32767, and 70000 - 65536 = 4464.
TEST(Wrap16Test, WrapsLikeASixteenBitCounter) {
  struct Case {
    int32_t in;
    int16_t out;
  } cases[] = {{0, 0},     {32767, 32767}, {32768, -32768}, {65535, -1},
               {65536, 0}, {-1, -1},       {-32769, 32767}, {70000, 4464}};
  for (const Case& c : cases) EXPECT_EQ(Wrap16(c.in), c.out) << c.in;
}

// With HINV_DRIVE_C unset, C: becomes "./". HINV_DRIVE_D ends in a slash that must not be doubled
// in /srv/d/out/r.txt. LPT4 is past the last printer name and so is a file, and byte 0x82 is é in
// code page 437.
TEST(ResolveDeviceTest, NamesAndPaths) {
  unsetenv("HINV_DRIVE_C");
  setenv("HINV_DRIVE_D", "/srv/d/", 1);
  struct Case {
    const char* name;
    DeviceKind kind;
    const char* path;
    bool append;
  } cases[] = {
      {"PRN", DeviceKind::kPrinter, "", false},
      {"prn:   ", DeviceKind::kPrinter, "", false},
      {"Lpt1", DeviceKind::kPrinter, "", false},
      {"LPT3:", DeviceKind::kPrinter, "", false},
      {"+LPT2", DeviceKind::kPrinter, "", true},
      {"LPT4", DeviceKind::kFile, "LPT4", false},
      {"nul", DeviceKind::kNull, "", false},
      {"CON:", DeviceKind::kConsole, "", false},
      {"c:\\virtual\\print                ", DeviceKind::kFile,
       "./virtual/print", false},
      {"+c:\\virtual\\print", DeviceKind::kFile, "./virtual/print", true},
      {"C:report.txt", DeviceKind::kFile, "./report.txt", false},
      {"d:\\out\\r.txt", DeviceKind::kFile, "/srv/d/out/r.txt", false},
      {"sub\\r.txt", DeviceKind::kFile, "sub/r.txt", false},
      {"/tmp/x", DeviceKind::kFile, "/tmp/x", false},
      {"caf\x82.txt", DeviceKind::kFile, "café.txt", false},
  };
  for (const Case& c : cases) {
    Device d = ResolveDevice(c.name);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    if (c.kind == DeviceKind::kFile) {
      EXPECT_EQ(d.host_path, c.path) << c.name;
    }
    EXPECT_EQ(d.append, c.append) << c.name;
  }
  unsetenv("HINV_DRIVE_D");
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseHeadless();
    DataFile::SetDirectory(dir_.path());
    SetOwnFiles(dir_.path(), {"ITEM.DAT", "OWNERS.DAT"});
  }
  void TearDown() override { DataFile::SetDirectory("."); }
  std::string Path(const std::string& name) { return dir_.File(name); }

  testing::TempDir dir_;
  // header_ and two_ advance 1 and 2 lines, by their LF bytes; footer_ and zero_ have no LF and
  // advance none, though their bytes are still written.
  Section header_{"H\n\r"};
  Section footer_{"F\r\f"};
  Section two_{"ab\n\rcd\n\r"};
  Section zero_{"\r"};
  int16_t page_ = 0;
  int16_t line_ = 0;
};

TEST_F(LayoutTest, PaginatesBeforeASectionThatDoesNotFit) {
  std::string device = Path("out.txt");
  // 6 lines a page: header 1, footer 1, so two 2-line sections fit.
  Layout l(&device, 6, &header_, &footer_, &page_, &line_);
  // The header brings the line counter to 1 and two sections bring it to 5; a third would reach 7
  // of 6 and so starts a new page. Five sections thus take three pages, and the last one stands at
  // 1 + 2 = 3 lines.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(l.Print(two_).ok());
  EXPECT_EQ(page_, 3);
  EXPECT_EQ(line_, 3);
  // A section without LF still fits on the current page, so its CR comes before the last footer,
  // which Close() writes.
  ASSERT_TRUE(l.Print(zero_).ok());
  ASSERT_TRUE(l.Close().ok());
  std::string page = "H\n\rab\n\rcd\n\rab\n\rcd\n\rF\r\f";
  EXPECT_EQ(ReadAll(device), page + page + "H\n\rab\n\rcd\n\r\rF\r\f");
}

// Opening alone empties the old file. No page was started, so Close() adds neither header nor
// footer.
TEST_F(LayoutTest, NothingPrintedWritesNothing) {
  std::string device = Path("empty.txt");
  WriteFile(device, "old");
  Layout l(&device, 6, &header_, &footer_);
  ASSERT_TRUE(l.Open().ok());
  ASSERT_TRUE(l.Close().ok());
  EXPECT_EQ(ReadAll(device), "");
}

// Each layout closes at the end of its block, which puts its output in the file before ReadAll()
// looks. The contents grow through the marker and then through "+"; the last block has neither and
// replaces them.
TEST_F(LayoutTest, ReplaceAppendAndMarker) {
  std::string device = Path("a\\b\\out.txt");  // parents made on open
  {
    Layout l(&device, 59, nullptr, nullptr);
    ASSERT_TRUE(l.Print(zero_).ok());
  }
  std::string host = Path("a/b/out.txt");
  EXPECT_EQ(ReadAll(host), "\r");
  {
    Layout l(&device, 59, nullptr, nullptr);
    l.SetAppendMarker(true);
    ASSERT_TRUE(l.Print(two_).ok());
    EXPECT_EQ(l.name(), device);
  }
  EXPECT_EQ(ReadAll(host), "\rab\n\rcd\n\r");
  std::string plus = "+" + device + "   ";
  {
    Layout l(&plus, 59, nullptr, nullptr);
    ASSERT_TRUE(l.Print(zero_).ok());
    EXPECT_EQ(l.name(), device);
  }
  EXPECT_EQ(ReadAll(host), "\rab\n\rcd\n\r\r");
  EXPECT_EQ(plus, "+" + device + "   ");  // the variable is not touched
  {
    Layout l(&device, 59, nullptr, nullptr);
    ASSERT_TRUE(l.Print(zero_).ok());
  }
  EXPECT_EQ(ReadAll(host), "\r");
}

// A report longer than several output blocks, replacing a file and
// appended to one whose length ends inside a block: every byte arrives once
// and in order.
TEST_F(LayoutTest, OutputPastSeveralBlocksKeepsEveryByteInOrder) {
  std::string device = Path("long.txt");
  std::string expected;
  // An ASSERT in here leaves the lambda, not the test. expected grows beside the output, so before
  // an appending run it must already hold what the file holds.
  auto run = [&](bool append) {
    Layout l(&device, 59, nullptr, nullptr);
    l.SetAppendMarker(append);
    for (int i = 0; i < 120000; ++i) {
      // Sections of changing length, so block ends fall anywhere in them.
      Section s(std::to_string(i) + std::string(i % 37, 'x') + "\n\r");
      ASSERT_TRUE(l.Print(s).ok());
      expected += s.bytes();
    }
    ASSERT_TRUE(l.Close().ok());
  };
  run(false);
  // Guards the test's own premise that the report is longer than 2 MiB. The comparisons use
  // EXPECT_TRUE because EXPECT_EQ would print megabytes on a mismatch.
  ASSERT_GT(expected.size(), size_t{2} << 20);
  EXPECT_TRUE(ReadAll(device) == expected);
  expected = "abc";
  WriteFile(device, expected);
  run(true);
  EXPECT_TRUE(ReadAll(device) == expected);
}

TEST_F(LayoutTest, PageCounterWrapsAtSixteenBits) {
  std::string device = "NUL";
  Section one("x\n");
  Layout l(&device, 1, nullptr, nullptr, &page_, &line_);
  // A one-line page holds one section, so 70000 prints start 70000 pages; the count passes 65536
  // and ends at 4464.
  for (int i = 0; i < 70000; ++i) ASSERT_TRUE(l.Print(one).ok());
  EXPECT_EQ(page_, Wrap16(70000));
  EXPECT_EQ(line_, 1);
}

TEST_F(LayoutTest, DeviceThatCannotBeOpenedShowsWhyAndFails) {
  WatchingTerminal& term = UseWatching();
  WriteFile(Path("plain"), "x");
  struct Case {
    std::string device;
    std::string reason;
  } cases[] = {
      {Path("plain/report.txt"), "Not a directory"},
      {dir_.path(), "Is a directory"},
      {Path("ITEM.DAT"), "HINV's own files"},
      {Path("item.k01"), "HINV's own files"},
      {Path("Owners.Dat"), "HINV's own files"},
      {Path("sub/hinv_1.hlp"), "HINV's own files"},
      // Through folders that do not exist yet, or back out of one.
      {Path("new/../ITEM.DAT"), "HINV's own files"},
      {Path("new/deeper/../../item.key"), "HINV's own files"},
      {Path("plain/../OWNERS.DAT"), "HINV's own files"},
      {"", "No such file or directory"},
  };
  // One Enter is pushed per case, for its one window. The second Print() has to fail from the kept
  // error, and script_empty() at the end confirms that the windows used up the keys.
  for (const Case& c : cases) {
    term.Push(kEnter);
    Layout l(&c.device, 59, nullptr, nullptr);
    Status s = l.Print(zero_);
    EXPECT_FALSE(s.ok()) << c.device;
    EXPECT_NE(s.text().find(c.reason), std::string::npos) << s.text();
    EXPECT_TRUE(l.failed());
    EXPECT_FALSE(l.Print(zero_).ok());  // no second message
    ASSERT_FALSE(term.seen.empty());
    EXPECT_NE(term.seen.back().find("The report cannot be written to"),
              std::string::npos);
    EXPECT_NE(term.seen.back().find(c.reason), std::string::npos)
        << term.seen.back();
    if (c.device.empty()) {
      EXPECT_NE(term.seen.back().find("(no name)"), std::string::npos)
          << term.seen.back();
    }
    term.seen.clear();
  }
  // A refused name leaves nothing behind: the own-file check has to come before missing parent
  // folders are made, or "new" would exist by now.
  EXPECT_FALSE(std::filesystem::exists(Path("ITEM.DAT")));
  EXPECT_FALSE(std::filesystem::exists(Path("Owners.Dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("new")));
  EXPECT_TRUE(term.script_empty());
}

TEST_F(LayoutTest, DeviceThatCannotBeWrittenShowsWhy) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WatchingTerminal& term = UseWatching();
  // This device opens normally and fails writes with ENOSPC, so the error comes from a flush in
  // Print() or, at the latest, in Close().
  std::string device = "/dev/full";
  Layout l(&device, 59, &header_, &footer_);
  term.Push(kEnter);
  Status s;
  // Output is buffered: the failure shows when the buffer is written.
  for (int i = 0; i < 100000 && s.ok(); ++i) s = l.Print(two_);
  if (s.ok()) s = l.Close();
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.text().find("No space left on device"), std::string::npos)
      << s.text();
  ASSERT_EQ(term.seen.size(), 1u);
  EXPECT_NE(term.seen[0].find("/dev/full"), std::string::npos);
  EXPECT_FALSE(l.is_open());
}

TEST_F(LayoutTest, OtherFilesInTheDataFolderAreAllowed) {
  // Key files are known by the stem and a dot: ITEM.DAT.KEYS begins with "ITEM.", ITEMS.TXT does
  // not. The same name in another folder is free.
  EXPECT_FALSE(IsOwnFile(Path("report.txt")));
  EXPECT_FALSE(IsOwnFile(Path("ITEMS.TXT")));
  EXPECT_TRUE(IsOwnFile(Path("ITEM.DAT")));
  EXPECT_TRUE(IsOwnFile(Path("ITEM.DAT.KEYS")));
  std::filesystem::create_directories(Path("elsewhere"));
  EXPECT_FALSE(IsOwnFile(Path("elsewhere/ITEM.DAT")));
  // Another name for an own file, by a link.
  WriteFile(Path("ITEM.DAT"), "data");
  std::filesystem::create_hard_link(Path("ITEM.DAT"), Path("elsewhere/hard"));
  std::filesystem::create_symlink(Path("ITEM.DAT"), Path("elsewhere/soft"));
  EXPECT_TRUE(IsOwnFile(Path("elsewhere/hard")));
  EXPECT_TRUE(IsOwnFile(Path("elsewhere/soft")));
}

class PrinterTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    script_ = Path("print.sh");
    out_ = Path("printed");
  }
  // The command is the script's path and, after a blank, the output path, which the script sees as
  // $1. The execute bit must be set before a layout starts it.
  void Script(const std::string& body) {
    WriteFile(script_, "#!/bin/sh\n" + body + "\n");
    chmod(script_.c_str(), 0755);
    setenv("HINV_PRINT_COMMAND", (script_ + " " + out_).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("HINV_PRINT_COMMAND");
    LayoutTest::TearDown();
  }
  std::string script_;
  std::string out_;
};

TEST_F(PrinterTest, OneRunIsOneJobInUtf8) {
  // The script appends, and adds "end" when its input ends, so two jobs would leave two of them.
  // Both layouts feed one job, which FinishReportOutput() ends.
  Script("cat >> \"$1\"; echo end >> \"$1\"");
  std::string device = "prn";
  {
    Layout check(&device, 59, nullptr, nullptr);
    ASSERT_TRUE(check.Print(zero_).ok());
  }
  {
    Layout report(&device, 59, nullptr, nullptr);
    report.SetAppendMarker(true);
    // The literal is split because \x9C followed directly by 1 would be read as one longer hex
    // escape. The bytes are box characters and the pound sign of code page 437.
    Section box(
        "\xC9\xCD\xBB \x9C"
        "1\n\r\f");
    ASSERT_TRUE(report.Print(box).ok());
  }
  ASSERT_TRUE(FinishReportOutput().ok());
  EXPECT_EQ(ReadAll(out_), "\r╔═╗ £1\n\r\fend\n");
}

TEST_F(PrinterTest, FailingCommandIsReported) {
  WatchingTerminal& term = UseWatching();
  // The script reads all its input first, so printing and closing succeed and the exit status
  // first shows in FinishReportOutput().
  Script("cat > /dev/null; exit 3");
  std::string device = "LPT1:";
  {
    Layout l(&device, 59, nullptr, nullptr);
    ASSERT_TRUE(l.Print(zero_).ok());
  }
  term.Push(kEnter);
  Status s = FinishReportOutput();
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.text().find("status 3"), std::string::npos) << s.text();
  ASSERT_EQ(term.seen.size(), 1u);
  EXPECT_NE(term.seen[0].find("status 3"), std::string::npos);

  setenv("HINV_PRINT_COMMAND", (dir_.path() + "/no-such-command").c_str(), 1);
  term.Push(kEnter);
  Layout l(&device, 59, nullptr, nullptr);
  EXPECT_FALSE(l.Print(zero_).ok());
  EXPECT_EQ(term.seen.size(), 2u);
}

// Whether a process has ended (gone, or a zombie its new parent has not
// reaped yet); waits a while for it, as a process that was signalled ends
// in its own time.
bool Ended(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    if (!(stat >> number >> name >> state) || state == "Z" || state == "X")
      return true;
    ::usleep(50 * 1000);
  }
  return false;
}

// A print command that is still running after its report ended, or that
// never reads so that its report is cut short, is ended with everything it
// started: nothing of the job runs on. The stand-in records its own number
// and its child's.
TEST_F(PrinterTest, NoPartOfAPrintCommandRunsOnAfterItsJob) {
  WatchingTerminal& term = UseWatching();
  struct Case {
    const char* what;
    const char* reads;  // what the stand-in does with its input
    // 400 KiB is more than a pipe holds by default, so a command that never reads stalls the write
    // and Print() fails. That error is reported there, and the end of the job then returns none.
    // 100 bytes fit in the pipe.
    size_t bytes;       // of report
    bool print_fails;
    const char* error;  // of the end of the job, "" for none
  } cases[] = {
      {"reads it all, then goes on", "cat > /dev/null", 100, false,
       "still running after the report ended"},
      {"never reads", ":", 400 * 1024, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pids = out_ + ".pids";
    std::remove(pids.c_str());
    // $$ is the shell's own number and $! that of the sleep left in the background; wait then
    // holds the shell for those 300 seconds unless it is ended.
    Script(std::string("echo $$ > \"$1.pids\"; sleep 300 & echo $! >> "
                       "\"$1.pids\"; ") +
           c.reads + "; wait");
    std::string device = "PRN";
    term.Push(kEnter);  // for the window of a write that fails
    {
      Layout l(&device, 59, nullptr, nullptr);
      Section s(std::string(c.bytes, 'x'));
      EXPECT_EQ(l.Print(s).ok(), !c.print_fails);
    }
    term.Push(kEnter);
    const Status end = FinishReportOutput();
    if (*c.error == 0) {
      EXPECT_TRUE(end.ok()) << end.text();
    } else {
      EXPECT_NE(end.text().find(c.error), std::string::npos) << end.text();
    }
    std::ifstream in(pids);
    std::vector<pid_t> started;
    for (pid_t p; in >> p;) started.push_back(p);
    // With no numbers recorded, the loop below would check nothing and pass.
    EXPECT_EQ(started.size(), 2u);
    for (pid_t p : started) {
      EXPECT_TRUE(Ended(p)) << p;
      if (!Ended(p)) ::kill(p, SIGKILL);  // not left behind by the test
    }
  }
}

TEST(ReportLinesTest, CarriageReturnsOverwriteAndLineFeedsBreak) {
  // In the fourth line Z overwrites the x of "xy" and leaves "Zy". The closing FF and CR bring no
  // further empty line.
  std::vector<std::string> lines =
      ReportLines("\rab  \n\rcd\n\n\rxy\rZ\r\n\r\f\r");
  std::vector<std::string> want = {"ab", "cd", "", "Zy"};
  EXPECT_EQ(lines, want);
  // A longer piece over a shorter one, blanks that overwrite too, a last line
  // without its line end, a line of blanks only.
  lines = ReportLines("\rab\rwxyz\n\r    \n\r a  b\r   c\n\rend");
  // In the third line the blanks of "   c" overwrite the a, c lands in column 4, and the b in
  // column 5 stays.
  want = {"wxyz", "", "   cb", "end"};
  EXPECT_EQ(lines, want);
}

TEST(ConsoleTest, ViewerShowsTheRunAfterItEnds) {
  WatchingTerminal& term = UseWatching();
  std::string device = "CON";
  {
    Layout check(&device, 59, nullptr, nullptr);
    ASSERT_TRUE(check.Print(Section("\r")).ok());
  }
  Layout report(&device, 59, nullptr, nullptr);
  report.SetAppendMarker(true);
  for (int i = 0; i < 30; ++i) {
    char text[16];
    snprintf(text, sizeof text, "line %02d\n\r", i + 1);
    ASSERT_TRUE(report.Print(Section(text)).ok());
  }
  ASSERT_TRUE(report.Close().ok());
  EXPECT_TRUE(term.seen.empty());  // nothing shown until the run ends
  term.Push({kPgDn, kUp, kHome, kEnd, kEsc});
  ASSERT_TRUE(FinishReportOutput().ok());
  ASSERT_EQ(term.seen.size(), 5u);
  auto row = [&](int shot, int r) {
    std::istringstream in(term.seen[shot]);
    std::string line;
    for (int i = 0; i < r; ++i) std::getline(in, line);
    return line;
  };
  EXPECT_EQ(row(0, 1).substr(0, 7), "line 01");
  EXPECT_NE(row(0, 25).find("lines 1-24 of 30"), std::string::npos);
  EXPECT_EQ(row(1, 1).substr(0, 7), "line 07");  // PgDn stops at the end
  EXPECT_EQ(row(2, 1).substr(0, 7), "line 06");
  EXPECT_EQ(row(3, 1).substr(0, 7), "line 01");
  EXPECT_EQ(row(4, 24).substr(0, 7), "line 30");
  // A second finish has nothing to show.
  ASSERT_TRUE(FinishReportOutput().ok());
  EXPECT_EQ(term.seen.size(), 5u);
}

TEST(ConsoleTest, OutputPastWhatIsKeptIsSaidToBeCut) {
  WatchingTerminal& term = UseWatching();
  std::string device = "CON";
  Layout report(&device, 59, nullptr, nullptr);
  Section line(std::string(79, 'x') + "\n");
  // 17 MiB in 80-byte lines is 222822 prints or 17825760 bytes, past the 16777216 that are kept.
  // The prints beyond the limit must still succeed.
  for (int i = 0; i < (17 << 20) / 80; ++i)
    ASSERT_TRUE(report.Print(line).ok());
  ASSERT_TRUE(report.Close().ok());
  term.Push({kEnd, kEsc});
  ASSERT_TRUE(FinishReportOutput().ok());
  ASSERT_EQ(term.seen.size(), 2u);
  EXPECT_NE(term.seen[1].find("The rest of the report is not shown: only its "
                              "first 16 MB are kept."),
            std::string::npos)
      << term.seen[1];

  // The next run starts afresh.
  term.seen.clear();
  {
    Layout again(&device, 59, nullptr, nullptr);
    ASSERT_TRUE(again.Print(line).ok());
  }
  term.Push(kEsc);
  ASSERT_TRUE(FinishReportOutput().ok());
  ASSERT_EQ(term.seen.size(), 1u);
  EXPECT_EQ(term.seen[0].find("not shown"), std::string::npos);
}

// However long the report, the status line fits the screen's 80 columns
// and says where the view stands.
TEST(ConsoleTest, TheViewerStatusLineFitsEightyColumns) {
  struct Case {
    int first, shown, count;
    const char* has;
  } cases[] = {{1, 24, 30, " Report output  lines 1-24 of 30"},
               {9977, 10000, 10000, "lines 9977-10000 of 10000"},
               {999977, 1000000, 1000000, "lines 999977-1000000 of 1000000"},
               {0, 0, 0, "lines 0-0 of 0"}};
  for (const Case& c : cases) {
    const std::string status = ViewerStatus(c.first, c.shown, c.count);
    EXPECT_LE(status.size(), 80u) << status;
    EXPECT_NE(status.find(c.has), std::string::npos) << status;
    EXPECT_NE(status.find("Esc leaves"), std::string::npos) << status;
  }
}

// A terminal that notes, at each drawing, the first screen row and whether
// the print command has ended yet (it leaves a file when it does).
class DrawingTerminal : public HeadlessTerminal {
 public:
  explicit DrawingTerminal(std::string flag) : flag_(std::move(flag)) {}
  void Present(const Screen& s) override {
    drawn.push_back({s.RowText(1), std::filesystem::exists(flag_)});
  }
  struct Drawing {
    std::string row;
    bool command_ended;
  };
  std::vector<Drawing> drawn;

 private:
  std::string flag_;
};

TEST_F(PrinterTest, TheScreenIsDrawnBeforeWaitingForThePrintCommand) {
  const std::string flag = Path("ended");
  auto owned = std::make_unique<DrawingTerminal>(flag);
  DrawingTerminal& term = *owned;
  SetTerminal(std::move(owned));
  // cat returns when the job's input is closed, so the flag file cannot appear while the report is
  // still being sent.
  Script("cat > /dev/null; touch \"" + flag + "\"");
  std::string device = "PRN";
  {
    Layout l(&device, 59, nullptr, nullptr);
    ASSERT_TRUE(l.Print(zero_).ok());
  }
  // The last update of a progress window, not drawn yet.
  screen().Put(1, 1, "100% printed", 0x07);
  ASSERT_TRUE(FinishReportOutput().ok());
  ASSERT_TRUE(std::filesystem::exists(flag));
  // One drawing is enough that begins with the text and was made while the flag file was missing;
  // drawings after the command's end do not count.
  bool drawn_before_the_end = false;
  for (const DrawingTerminal::Drawing& d : term.drawn)
    if (d.row.rfind("100% printed", 0) == 0 && !d.command_ended)
      drawn_before_the_end = true;
  EXPECT_TRUE(drawn_before_the_end);
}

}  // namespace
}  // namespace hinv::rt
