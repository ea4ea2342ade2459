// The five reports printed through the real file service in a temp folder,
// compared byte for byte with images written out here from the layout
// tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "data/files.h"
#include "data/globals.h"
#include "reference/procedures.h"
#include "reports/procedures.h"
#include "reports/report_run.h"
#include "runtime/base/values.h"
#include "runtime/screen/frame_pacer.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/household_records.h"
#include "tests/support/integrity.h"
#include "tests/support/screen_test_util.h"
#include "tests/support/temp_dir.h"

namespace hinv::rpt {
namespace {

using data::COV;
using data::G;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;
using testing::AddCover;
using testing::AddLocation;
using testing::AddOwner;
using testing::TextAt;

// ------------------------------------------------------------ byte images

struct Put {
  int col;
  std::string utf8;
};
std::string Line(const std::vector<Put>& puts, int width = 80) {
  std::string l(width, ' ');
  for (const Put& p : puts) {
    std::string c = rt::Cp(p.utf8);
    l.replace(p.col - 1, c.size(), c);
  }
  return l;
}
std::string Rep(const char* utf8, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += utf8;
  return s;
}
int Cp437Length(const std::string& utf8) {
  return static_cast<int>(rt::Cp(utf8).size());
}
std::string Right(const std::string& utf8, int width) {
  int len = Cp437Length(utf8);
  return std::string(width > len ? width - len : 0, ' ') + utf8;
}

// "1,234,567" for a whole number.
std::string Thousands(int64_t v) {
  std::string digits = std::to_string(v);
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
std::string Plain(int64_t pence) {
  char dec[4];
  snprintf(dec, sizeof dec, "%02d", static_cast<int>(pence % 100));
  return Thousands(pence / 100) + "." + dec;
}
std::string Pounds(int64_t pence) { return "£" + Plain(pence); }

std::string BoxTop() {
  return Line({{1, "╔"},
               {2, Rep("═", 26)},
               {28, "╤"},
               {29, Rep("═", 36)},
               {65, "╤"},
               {66, Rep("═", 14)},
               {80, "╗"}});
}
std::string BoxUnder() {
  return Line({{1, "╠"},
               {2, Rep("═", 26)},
               {28, "╪"},
               {29, Rep("═", 36)},
               {65, "╪"},
               {66, Rep("═", 14)},
               {80, "╣"}});
}
std::string Heading1(const char* text, int col) {
  return Line({{1, "║"},
               {col, text},
               {28, "│"},
               {45, "Item"},
               {65, "│"},
               {67, "Serial Number"},
               {80, "║"}});
}
std::string Heading2(const char* text, int col) {
  return Line({{1, "║"},
               {col, text},
               {28, "│"},
               {39, "Acquisition date"},
               {65, "│"},
               {69, "Value"},
               {80, "║"}});
}
std::string TotalTop() {
  return Line(
      {{1, "╠"}, {2, Rep("═", 63)}, {65, "╤"}, {66, Rep("═", 14)}, {80, "╣"}});
}
std::string TotalBottom() {
  return Line(
      {{1, "╚"}, {2, Rep("═", 63)}, {65, "╧"}, {66, Rep("═", 14)}, {80, "╝"}});
}
const std::string kFooter = "\r\n\r\f\r";
const std::string kCheck = "\r";

const char* kDate = "22/12/26";
const char* kTime = "10:30:15";

std::string FullHeader() {
  return Line({{1, kDate}, {37, "Full Inventory"}, {73, kTime}}) + "\n\n\n\r" +
         BoxTop() + "\n\r" + Heading1("Location", 11) + "\n\r" +
         Heading2("Owner", 13) + "\n\r" + BoxUnder() + "\r\n\r";
}
std::string SerialHeader() {
  return Line({{29, "Items With Serial Numbers"}}, 53) + "\n\n\r" + BoxTop() +
         "\n\r" + Heading1("Location", 11) + "\n\r" + Heading2("Owner", 13) +
         "\n\r" + BoxUnder() + "\r\n\r";
}
std::string GroupPageHeader(const char* title, int col) {
  return Line({{1, kDate}, {col, title}, {73, kTime}}) + "\r\n\n\n\r";
}
std::string GroupHeader(int len, int name_col, const std::string& name,
                        const char* h1, int c1, const char* h2, int c2) {
  return Line({{name_col, name}}, len) + "\n\r" + BoxTop() + "\n\r" +
         Heading1(h1, c1) + "\n\r" + Heading2(h2, c2) + "\n\r" + BoxUnder() +
         "\r\n\r";
}

struct ItemText {
  std::string first1;  // at 3 (location) or 5 (owner)
  int first1_col;
  std::string item, serial, first2, date, value;
  const char* cross;  // at 28 on line 3
};
std::string ItemBlock(const ItemText& t) {
  return Line({{1, "║"},
               {t.first1_col, t.first1},
               {28, "│"},
               {30, t.item},
               {65, "│"},
               {67, t.serial},
               {80, "║"}}) +
         "\n\r" +
         Line({{1, "║"},
               {5, t.first2},
               {28, "│"},
               {43, t.date},
               {65, "│"},
               {68, Right(t.value, 10)},
               {80, "║"}}) +
         "\n\r" +
         Line({{1, "╟"},
               {2, Rep("─", 26)},
               {28, t.cross},
               {29, Rep("─", 36)},
               {65, "┼"},
               {66, Rep("─", 14)},
               {80, "╢"}}) +
         "\r\n\r";
}
std::string TotalBlock(const char* label, int col, const std::string& total) {
  return TotalTop() + "\n\r" +
         Line({{1, "║"},
               {col, label},
               {65, "│"},
               {67, Right(total, 13)},
               {80, "║"}}) +
         "\n\r" + TotalBottom() + "\r\n\r";
}
std::string FullTotal(int64_t pence) {
  return TotalBlock("Total value of Inventory:", 21, Pounds(pence));
}
std::string CoverTotal(const std::string& name, const std::string& total,
                       const std::string& extent, const std::string& excess) {
  return Line({{1, "║"},
               {6, "Total value of Inventory covered by"},
               {42, name},
               {65, "│"},
               {67, Right(total, 13)},
               {80, "║"}}) +
         "\n\r" +
         Line({{1, "║"},
               {47, "Extent of cover"},
               {65, "│"},
               {67, Right(extent, 12)},
               {80, "║"}}) +
         "\n\r" +
         Line({{1, "║"},
               {47, "Cover exceeded by"},
               {65, "│"},
               {68, Right(excess, 11)},
               {80, "║"}}) +
         "\n\r" + TotalBottom() + "\r\n\r";
}

// ------------------------------------------------------------ fixture

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Padded(const std::string& name) { return rt::Pad(name, 32); }

// Delivers keys only to the after-print checks: poll n (from 1) finds
// keys_at[n] waiting.
class PollingTerminal : public rt::HeadlessTerminal {
 public:
  int ReadKey(bool wait) override {
    if (wait) return HeadlessTerminal::ReadKey(true);
    ++polls;
    auto it = keys_at.find(polls);
    return it == keys_at.end() ? 0 : it->second;
  }
  std::map<int, int> keys_at;
  int polls = 0;
};

// Keeps the screen seen at each wait for a key.
class WatchingTerminal : public rt::HeadlessTerminal {
 public:
  int ReadKey(bool wait) override {
    if (wait) {
      std::string all;
      for (int r = 1; r <= rt::kScreenRows; ++r)
        all += rt::screen().RowText(r) + "\n";
      seen.push_back(all);
    }
    return HeadlessTerminal::ReadKey(wait);
  }
  std::vector<std::string> seen;
};

uint8_t picked_id = 0;
bool PickCover(ref::BrowseMode) {
  COV.TYPE = picked_id;
  data::COVER.Get(data::CoverRecord::INS_TYPE_KEY);
  return true;
}
bool PickOwner(ref::BrowseMode) {
  OWN.OWNER_ID = picked_id;
  data::OWNERS.Get(data::OwnersRecord::OWNER_ID_KEY);
  return true;
}
bool PickLocation(ref::BrowseMode) {
  LOC.ROOM_NO = picked_id;
  data::LOCATION.Get(data::LocationRecord::ROOM_NO_KEY);
  return true;
}
int browse_calls = 0;
ref::BrowseMode mode_in_browse = ref::BrowseMode::kMaintain;
bool LeaveBrowse(ref::BrowseMode mode) {
  ++browse_calls;
  mode_in_browse = mode;
  return false;
}

// Stand-in clocks of the progress pacing: one that never moves (no frame
// is due while items are printed) and one that moves a frame at every
// reading (every item is a frame).
int64_t StoppedClock() { return 0; }
int64_t frame_clock = 0;
int64_t FrameAtEveryReading() {
  return frame_clock += rt::FramePacer::kFrameNanos;
}

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::FramePacer::SetClock(&StoppedClock);
    testing::ResetScreen();
    term_ = &rt::UseHeadless();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    rt::DataFile::SetDirectory(".");
    data::ResetGlobals();
    for (rt::DataFile* f : data::AllFiles()) ASSERT_TRUE(f->Create().ok());
    rt::SetFakeClock(rt::DayNumber(22, 12, 2026),
                     ((10 * 60 + 30) * 60 + 15) * 100);
    G.REPORT_DEVICE = Padded("out.txt");
    SetGroupBrowse(Selection::kCover, &PickCover);
    SetGroupBrowse(Selection::kOwner, &PickOwner);
    SetGroupBrowse(Selection::kLocation, &PickLocation);
  }
  void TearDown() override {
    rt::FramePacer::SetClock(nullptr);
    rt::CloseAllFiles();
    rt::SetFakeClock(0, 0);
    std::filesystem::current_path(old_cwd_);
  }

  // The cover's policy, numbered after it.
  static void AddPolicy(uint8_t cover, int64_t extent) {
    testing::AddPolicy({.number = "P" + std::to_string(cover),
                        .cover = cover,
                        .sum_insured = extent});
  }
  struct Item {
    std::string name;
    uint8_t room = 1, owner = 1, cover = 1;
    int64_t value = 0;
    std::string serial;
    int32_t acquired = 0;
  };
  void AddItem(const Item& it) {
    ITE.Clear();
    ITE.ITEM = it.name;
    ITE.ROOM_NO = it.room;
    ITE.OWNER = it.owner;
    ITE.COVER = it.cover;
    ITE.VALUE = it.value;
    ITE.SER_NO = it.serial;
    ITE.DATE_ACQUIRD = it.acquired;
    ASSERT_TRUE(data::ITEM.Add().ok());
  }

  // An empty ITEM file again.
  void ResetItems() {
    ASSERT_TRUE(data::ITEM.Close().ok());
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      if (e.path().filename().string().rfind("ITEM.", 0) == 0)
        std::filesystem::remove(e.path());
    }
    ASSERT_TRUE(data::ITEM.Create().ok());
  }

  // The household most tests use.
  void References() {
    AddLocation("Kitchen", 1);
    AddLocation("Attic", 2);
    AddOwner("Alice", 1);
    AddOwner("Bob", 2);
    AddCover("Contents", 1);
    AddCover("All Risks", 2);
  }
  static std::string Name(int i) {
    char b[16];
    snprintf(b, sizeof b, "Item %02d", i);
    return b;
  }
  static int64_t ValueOf(int i) { return 123456 * i % 9999999 + 5; }
  static std::string Serial(int i) { return "SN" + std::to_string(1000 + i); }
  int32_t acquired_ = rt::DayNumber(1, 2, 2020);

  // Item i printed by the full inventory or serial report.
  std::string FullItem(int i, const std::string& room = "Kitchen",
                       const std::string& owner = "Alice", bool serial = true) {
    return ItemBlock({room, 3, Name(i), serial ? Serial(i) : "", owner,
                      "01/02/20", Pounds(ValueOf(i)), "┼"});
  }

  std::string Output(const std::string& path = "out.txt") {
    return ReadAll(path);
  }

  testing::TempDir dir_;
  std::filesystem::path old_cwd_;
  rt::HeadlessTerminal* term_ = nullptr;
};

// ------------------------------------------------------------ full inventory

TEST_F(ReportsTest, FullInventoryPagesAtFourteenItems) {
  References();
  for (int n : {0, 1, 13, 14, 15, 29}) {
    SCOPED_TRACE(n);
    ResetItems();
    int64_t total = 0;
    for (int i = 1; i <= n; ++i) {
      AddItem({Name(i), 1, 1, 1, ValueOf(i), Serial(i), acquired_});
      total += ValueOf(i);
    }
    G.REPORT_TOTAL = 77;  // the full inventory counts all items itself
    RPT_FULL();
    EXPECT_EQ(G.REPORT_TOTAL, 0);
    // 14 item blocks a page; the total block stays with at most 13.
    std::string want = kCheck + FullHeader();
    for (int i = 1; i <= n; ++i) {
      if (i > 1 && (i - 1) % 14 == 0) want += kFooter + FullHeader();
      want += FullItem(i);
    }
    if (n % 14 == 0 && n > 0) want += kFooter + FullHeader();
    want += FullTotal(total) + kFooter;
    EXPECT_EQ(Output("virtual/print"), "") << "nothing to the default device";
    ASSERT_EQ(Output(), want);
    EXPECT_EQ(G.REPORT_DEVICE, Padded("out.txt"));
  }
}

// Damaged item records are in no key, so no report reads them: each report
// says at its foot how many it leaves out, after its total block.
TEST_F(ReportsTest, DamagedItemsAreSaidToBeExcludedAtTheFoot) {
  References();
  for (int i = 1; i <= 4; ++i)
    AddItem({Name(i), 1, 1, 1, ValueOf(i), Serial(i), acquired_});
  ASSERT_EQ(hinv::testing::DamageSlots(data::ITEM, {2, 3}), "");
  const std::string foot = "  2 damaged records excluded\r\n\r" + kFooter;
  RPT_FULL();
  EXPECT_EQ(Output(), kCheck + FullHeader() + FullItem(1) + FullItem(4) +
                          FullTotal(ValueOf(1) + ValueOf(4)) + foot);
  picked_id = 1;
  for (void (*report)() : {PRINT_SER, RPT_INV_I, RPT_OWN, RPT_LOC}) {
    report();
    const std::string out = Output();
    ASSERT_GE(out.size(), foot.size());
    EXPECT_EQ(out.substr(out.size() - foot.size()), foot);
  }
}

TEST_F(ReportsTest, DefaultDeviceIsVirtualPrint) {
  data::ResetGlobals();
  RPT_FULL();
  EXPECT_EQ(ReadAll("virtual/print"),
            kCheck + FullHeader() + FullTotal(0) + kFooter);
}

TEST_F(ReportsTest, MissingReferencesPrintAsDeleted) {
  AddLocation("Kitchen", 1);
  AddOwner("Alice", 1);
  AddItem({Name(1), 9, 1, 1, ValueOf(1), "", acquired_});
  AddItem({Name(2), 1, 9, 1, ValueOf(2), "", 0});
  AddItem({Name(3), 9, 1, 1, ValueOf(3), "", 0});
  AddItem({Name(4), 1, 9, 1, ValueOf(4), "", 0});
  RPT_FULL();
  auto blank_room = [&](int i, const char* date) {
    return ItemBlock(
        {"(deleted)", 3, Name(i), "", "Alice", date, Pounds(ValueOf(i)), "┼"});
  };
  auto blank_owner = [&](int i) {
    return ItemBlock(
        {"Kitchen", 3, Name(i), "", "(deleted)", "", Pounds(ValueOf(i)), "┼"});
  };
  std::string want =
      kCheck + FullHeader() + blank_room(1, "01/02/20") + blank_owner(2) +
      blank_room(3, "") + blank_owner(4) +
      FullTotal(ValueOf(1) + ValueOf(2) + ValueOf(3) + ValueOf(4)) + kFooter;
  EXPECT_EQ(Output(), want);
  // The buffers hold what the last item's look-ups found.
  EXPECT_EQ(rt::TrimRight(ITE.ITEM.get()), Name(4));
  EXPECT_EQ(LOC.ROOM_NO, 1);
  EXPECT_EQ(rt::TrimRight(LOC.ROOM.get()), "Kitchen");
  EXPECT_EQ(OWN.OWNER_ID, 0);
  EXPECT_EQ(rt::TrimRight(OWN.OWNER.get()), "");
}

TEST_F(ReportsTest, TotalTooWideFillsWithHashes) {
  References();
  for (int i = 1; i <= 101; ++i)
    AddItem({Name(i), 1, 1, 1, 9999999, "", acquired_});
  RPT_FULL();
  std::string out = Output();
  std::string total_line = Line({{1, "║"},
                                 {21, "Total value of Inventory:"},
                                 {65, "│"},
                                 {67, Rep("#", 13)},
                                 {80, "║"}});
  EXPECT_NE(out.find(total_line), std::string::npos);
}

TEST_F(ReportsTest, AppendMarkerAddsEveryRun) {
  References();
  AddItem({Name(1), 1, 1, 1, ValueOf(1), Serial(1), acquired_});
  G.REPORT_DEVICE = Padded("+out.txt");
  RPT_FULL();
  RPT_FULL();
  std::string run =
      kCheck + FullHeader() + FullItem(1) + FullTotal(ValueOf(1)) + kFooter;
  EXPECT_EQ(Output(), run + run);
  EXPECT_EQ(G.REPORT_DEVICE, Padded("+out.txt"));
  // Without the marker every run replaces the file.
  G.REPORT_DEVICE = Padded("out.txt");
  RPT_FULL();
  EXPECT_EQ(Output(), run);
}

TEST_F(ReportsTest, NameOfThirtyTwoCharactersIsNeverCut) {
  References();
  std::string name = "reports\\" + std::string(20, 'r') + ".txt";
  ASSERT_EQ(name.size(), 32u);
  G.REPORT_DEVICE = name;
  RPT_FULL();
  EXPECT_EQ(G.REPORT_DEVICE, name);
  EXPECT_EQ(Output("reports/" + std::string(20, 'r') + ".txt"),
            kCheck + FullHeader() + FullTotal(0) + kFooter);
}

TEST_F(ReportsTest, RejectKeyEndsWithThePageFooter) {
  References();
  for (int i = 1; i <= 40; ++i)
    AddItem({Name(i), 1, 1, 1, ValueOf(i), Serial(i), acquired_});
  auto t = std::make_unique<PollingTerminal>();
  PollingTerminal& term = *t;
  rt::SetTerminal(std::move(t));
  // Every item is a frame, and the keyboard is looked at in each: polls 1
  // ('x', dropped) and 2 after item 1, one poll after each item then, the
  // reject key at poll 33, after item 32.
  rt::FramePacer::SetClock(&FrameAtEveryReading);
  term.keys_at = {{1, 'x'}, {33, rt::kRejectKey}};
  RPT_FULL();
  std::string want = kCheck + FullHeader();
  for (int i = 1; i <= 32; ++i) {
    if (i > 1 && (i - 1) % 14 == 0) want += kFooter + FullHeader();
    want += FullItem(i);
  }
  EXPECT_EQ(Output(), want + kFooter);
  EXPECT_EQ(term.polls, 33);
  EXPECT_EQ(G.REPORT_DEVICE, Padded("out.txt"));
  EXPECT_EQ(rt::PeekKey(), 0);
}

TEST_F(ReportsTest, RejectKeyAfterTheLastItemLeavesOutTheTotal) {
  References();
  for (int i = 1; i <= 3; ++i)
    AddItem({Name(i), 1, 1, 1, ValueOf(i), Serial(i), acquired_});
  auto t = std::make_unique<PollingTerminal>();
  PollingTerminal& term = *t;
  rt::SetTerminal(std::move(t));
  // No frame comes while the items print: the keyboard is first looked at
  // with the last update, before the total block.
  term.keys_at = {{1, rt::kRejectKey}};
  RPT_FULL();
  std::string want = kCheck + FullHeader();
  for (int i = 1; i <= 3; ++i) want += FullItem(i);
  EXPECT_EQ(Output(), want + kFooter);
  EXPECT_EQ(term.polls, 1);
}

// The files opened again through an Env whose reads can be made to fail.
class ReportReadFaultTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    rt::DataFile::SetEnv(&env_);
    for (rt::DataFile* f : data::AllFiles()) {
      ASSERT_TRUE(f->Close().ok());
      ASSERT_TRUE(f->Open().ok());
    }
  }
  void TearDown() override {
    ReportsTest::TearDown();
    rt::DataFile::SetEnv(nullptr);
  }
  testing::FailingReadEnv env_;
};

// An item that cannot be read ends the report with the page footer and no
// total that would pass for the whole household's, and the reason is shown.
TEST_F(ReportReadFaultTest, AnItemThatCannotBeReadEndsTheReportAndSaysWhy) {
  References();
  for (int i = 1; i <= 3; ++i)
    AddItem({Name(i), 1, 1, 1, ValueOf(i), Serial(i), acquired_});
  std::string shown;
  term_->OnExhausted([&] {
    shown = testing::DumpScreen();
    term_->Push(rt::kEnter);
  });
  env_.FailRead("ITEM.DAT", 3);  // the third item
  RPT_FULL();
  term_->OnExhausted(nullptr);
  EXPECT_NE(shown.find("Input/output error: ./ITEM.DAT"), std::string::npos)
      << shown;
  EXPECT_EQ(Output(),
            kCheck + FullHeader() + FullItem(1) + FullItem(2) + kFooter);
}

// A name or a policy that cannot be read ends the report as an item that
// cannot be read does: the page footer, no total, the reason shown; never
// "(deleted)" for a record that is there, nor a total against no policy.
TEST_F(ReportReadFaultTest, ANameOrPolicyThatCannotBeReadEndsTheReport) {
  References();
  AddPolicy(1, 30000);
  AddItem({Name(1), 1, 1, 1, ValueOf(1), Serial(1), acquired_});
  std::string shown;
  term_->OnExhausted([&] {
    shown = testing::DumpScreen();
    term_->Push(rt::kEnter);
  });
  struct Case {
    const char* file;
    void (*report)();
  } cases[] = {
      {"LOCATION.DAT", RPT_FULL},
      {"OWNERS.DAT", RPT_FULL},
      {"POLICIES.DAT", RPT_INV_I},
  };
  picked_id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (rt::DataFile* f : data::AllFiles()) {  // nothing read is cached
      ASSERT_TRUE(f->Close().ok());
      ASSERT_TRUE(f->Open().ok());
    }
    shown.clear();
    env_.FailRead(c.file, 1, 1000);
    c.report();
    env_.FailRead("", 0);
    EXPECT_NE(shown.find("Input/output error"), std::string::npos) << shown;
    const std::string cut = Output();
    EXPECT_EQ(cut.find("(deleted)"), std::string::npos) << cut;
    // Read whole, the same report goes on past where the short one ended.
    c.report();
    const std::string whole = Output();
    EXPECT_GT(whole.size(), cut.size());
    if (c.report == RPT_FULL) {
      EXPECT_EQ(cut, kCheck);  // the names of its first item: nothing printed
      continue;
    }
    // The items, the page footer, and no total.
    ASSERT_GE(cut.size(), kFooter.size());
    EXPECT_EQ(cut.substr(cut.size() - kFooter.size()), kFooter);
    EXPECT_EQ(whole.rfind(cut.substr(0, cut.size() - kFooter.size()), 0), 0u);
  }
  term_->OnExhausted(nullptr);
}

// With a reporter set (the command-line tool's), the reason goes to it and
// no window waits for a key.
std::string g_read_failure;
TEST_F(ReportReadFaultTest, AReporterTakesTheReasonInsteadOfTheWindow) {
  References();
  AddItem({Name(1), 1, 1, 1, ValueOf(1), Serial(1), acquired_});
  g_read_failure.clear();
  auto old = SetReadFailureReporter(
      [](const std::string& reason) { g_read_failure = reason; });
  env_.FailRead("ITEM.DAT");
  RPT_FULL();  // a window would find no key and end the test
  SetReadFailureReporter(old);
  EXPECT_EQ(g_read_failure.rfind("Input/output error", 0), 0u)
      << g_read_failure;
  EXPECT_EQ(Output(), kCheck);
}

TEST_F(ReportsTest, DeviceThatCannotBeOpenedChangesNothing) {
  References();
  AddItem({Name(1), 1, 1, 1, ValueOf(1), Serial(1), acquired_});
  { std::ofstream("plain") << "x"; }
  auto t = std::make_unique<WatchingTerminal>();
  WatchingTerminal& term = *t;
  rt::SetTerminal(std::move(t));
  for (const char* device :
       {"plain\\out.txt", "ITEM.DAT", "c:\\OWNERS.DAT", "hinv_1.hlp"}) {
    SCOPED_TRACE(device);
    term.seen.clear();
    G.REPORT_DEVICE = Padded(device);
    term.Push(rt::kEnter);
    RPT_FULL();
    ASSERT_EQ(term.seen.size(), 1u);
    EXPECT_NE(term.seen[0].find("The report cannot be written to"),
              std::string::npos);
    EXPECT_EQ(G.REPORT_DEVICE, Padded(device));
    EXPECT_TRUE(term.script_empty());
  }
  EXPECT_EQ(ReadAll("plain"), "x");
  EXPECT_EQ(data::ITEM.Records(), 1u);
  ASSERT_TRUE(data::ITEM.Close().ok());
  EXPECT_TRUE(data::ITEM.Open().ok());
  EXPECT_FALSE(std::filesystem::exists("hinv_1.hlp"));
  // The screen is as before: no window was left behind.
  for (int r = 1; r <= rt::kScreenRows; ++r)
    EXPECT_EQ(rt::screen().RowText(r), std::string(80, ' '));
}

TEST_F(ReportsTest, ConsoleShowsTheReportAfterTheRun) {
  References();
  AddItem({Name(1), 1, 1, 1, ValueOf(1), Serial(1), acquired_});
  auto t = std::make_unique<WatchingTerminal>();
  WatchingTerminal& term = *t;
  rt::SetTerminal(std::move(t));
  G.REPORT_DEVICE = Padded("con");
  // Keys typed during the run are dropped: Esc comes when the viewer waits.
  int waits = 0;
  term.OnExhausted([&] {
    if (++waits == 1) term.Push(rt::kEsc);
  });
  RPT_FULL();
  ASSERT_EQ(term.seen.size(), 1u);
  std::istringstream rows(term.seen[0]);
  std::string row1;
  std::getline(rows, row1);
  EXPECT_EQ(row1.substr(0, 8), kDate);
  EXPECT_NE(row1.find("Full Inventory"), std::string::npos);
  EXPECT_NE(term.seen[0].find("Item 01"), std::string::npos);
  EXPECT_EQ(term.seen[0].find("Report in Progress"), std::string::npos);
}

TEST_F(ReportsTest, PrinterGetsTheReportAsUtf8) {
  References();
  AddItem({Name(1), 1, 1, 1, ValueOf(1), Serial(1), acquired_});
  std::string script = dir_.path() + "/print.sh";
  { std::ofstream(script) << "#!/bin/sh\ncat > \"$1\"\n"; }
  chmod(script.c_str(), 0755);
  setenv("HINV_PRINT_COMMAND",
         (script + " " + dir_.path() + "/printed").c_str(), 1);
  G.REPORT_DEVICE = Padded("PRN");
  RPT_FULL();
  unsetenv("HINV_PRINT_COMMAND");
  std::string bytes =
      kCheck + FullHeader() + FullItem(1) + FullTotal(ValueOf(1)) + kFooter;
  EXPECT_EQ(ReadAll("printed"), rt::Cp437ToUtf8(bytes, "\r\n\f"));
}

// Keeps the screen as it was at each time it was put on the terminal.
class PresentingTerminal : public rt::HeadlessTerminal {
 public:
  void Present(const rt::Screen& screen) override {
    std::string all;
    for (int r = 1; r <= rt::kScreenRows; ++r) all += screen.RowText(r) + "\n";
    shown.push_back(all);
    HeadlessTerminal::Present(screen);
  }
  std::vector<std::string> shown;
};

// While HINV waits for the print command to end, the terminal shows the
// screen the report was started from, not a progress window of a run that
// is over.
TEST_F(ReportsTest, ThePrintCommandIsAwaitedWithTheProgressWindowGone) {
  References();
  AddItem({Name(1), 1, 1, 1, ValueOf(1), Serial(1), acquired_});
  auto owned = std::make_unique<PresentingTerminal>();
  PresentingTerminal& term = *owned;
  rt::SetTerminal(std::move(owned));
  const std::string script = dir_.path() + "/print.sh";
  { std::ofstream(script) << "#!/bin/sh\ncat > \"$1\"\n"; }
  chmod(script.c_str(), 0755);
  setenv("HINV_PRINT_COMMAND",
         (script + " " + dir_.path() + "/printed").c_str(), 1);
  G.REPORT_DEVICE = Padded("PRN");
  RPT_FULL();
  unsetenv("HINV_PRINT_COMMAND");
  ASSERT_FALSE(ReadAll("printed").empty());
  ASSERT_FALSE(term.shown.empty());
  bool progress_shown = false;
  for (const std::string& s : term.shown)
    progress_shown =
        progress_shown || s.find("Report in Progress") != std::string::npos;
  EXPECT_TRUE(progress_shown) << "the run never drew its progress window";
  EXPECT_EQ(term.shown.back().find("Report in Progress"), std::string::npos)
      << term.shown.back();
}

// ------------------------------------------------------------ serial numbers

TEST_F(ReportsTest, SerialNumberReportPagesAtFifteen) {
  References();
  for (int printed : {0, 15, 16}) {
    SCOPED_TRACE(printed);
    ResetItems();
    // Every printed item is followed by one without a serial number (one of
    // them blanks only); they are read but not printed.
    int64_t total = 0;
    for (int i = 1; i <= printed; ++i) {
      AddItem({Name(2 * i - 1), 1, 1, 1, ValueOf(2 * i - 1), Serial(2 * i - 1),
               acquired_});
      AddItem({Name(2 * i), 1, 1, 1, ValueOf(2 * i), i == 3 ? "   " : "",
               acquired_});
      total += ValueOf(2 * i - 1);
    }
    AddItem({"Zulu", 1, 1, 1, 100, "", acquired_});
    G.REPORT_TOTAL = 5;
    PRINT_SER();
    EXPECT_EQ(G.REPORT_TOTAL, 0);
    std::string want = kCheck + SerialHeader();
    for (int i = 1; i <= printed; ++i) {
      if (i > 1 && (i - 1) % 15 == 0) want += kFooter + SerialHeader();
      want += FullItem(2 * i - 1);
    }
    if (printed % 15 == 0 && printed > 0) want += kFooter + SerialHeader();
    want += TotalBlock("Total value of serialised Items:", 18, Pounds(total)) +
            kFooter;
    ASSERT_EQ(Output(), want);
  }
}

// ------------------------------------------------------------ grouped reports

TEST_F(ReportsTest, CoverReportOfTwentyItems) {
  References();
  AddPolicy(2, 30000000);
  AddItem({"Aardvark", 1, 1, 1, 100, "", acquired_});  // another cover
  int64_t total = 0;
  for (int i = 1; i <= 20; ++i) {
    AddItem({Name(i), 2, 2, 2, ValueOf(i), Serial(i), acquired_});
    total += ValueOf(i);
  }
  AddItem({"Zebra", 1, 1, 3, 100, "", acquired_});
  picked_id = 2;
  G.COVER_COUNT = 20;
  G.ACTION = 5;
  RPT_INV_I();
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_EQ(G.REPORT_TOTAL, 20);
  std::string page = GroupPageHeader("Inventory By Insurance Cover", 29);
  std::string want =
      kCheck + page +
      GroupHeader(52, 33, "All Risks", "Location", 11, "Owner", 13);
  for (int i = 1; i <= 20; ++i) {
    if (i == 16) want += kFooter + page;
    want += ItemBlock({"Attic", 3, Name(i), Serial(i), "Bob", "01/02/20",
                       Plain(ValueOf(i)), "┴"});
  }
  ASSERT_GT(30000000, total);
  want += "\r" +
          CoverTotal("All Risks", Plain(total), Plain(30000000),
                     Plain(30000000 - total) + "-") +
          kFooter;
  EXPECT_EQ(Output(), want);
}

TEST_F(ReportsTest, CoverExcessZeroNegativeAndTooWide) {
  References();
  AddCover("Bikes", 3);
  AddPolicy(1, 30000);
  AddPolicy(3, 999999999);
  AddItem({"Bike", 1, 1, 1, 30000, "", acquired_});
  picked_id = 1;
  RPT_INV_I();
  std::string head =
      kCheck + GroupPageHeader("Inventory By Insurance Cover", 29) +
      GroupHeader(52, 33, "Contents", "Location", 11, "Owner", 13);
  EXPECT_EQ(Output(), head +
                          ItemBlock({"Kitchen", 3, "Bike", "", "Alice",
                                     "01/02/20", "300.00", "┴"}) +
                          "\r" +
                          CoverTotal("Contents", "300.00", "300.00", "0.00 ") +
                          kFooter);
  // A cover type without items: an excess of minus the extent, too wide for
  // its eleven places.
  picked_id = 3;
  RPT_INV_I();
  std::string head3 = kCheck +
                      GroupPageHeader("Inventory By Insurance Cover", 29) +
                      GroupHeader(52, 33, "Bikes", "Location", 11, "Owner", 13);
  EXPECT_EQ(Output(),
            head3 + "\r" +
                CoverTotal("Bikes", "0.00", "9,999,999.99", Rep("#", 11)) +
                kFooter);
  // No policy: extent 0, the excess is the total.
  picked_id = 2;
  AddItem({"Bike 2", 1, 1, 2, 250, "", acquired_});
  RPT_INV_I();
  std::string out = Output();
  EXPECT_NE(out.find(CoverTotal("All Risks", "2.50", "0.00", "2.50 ")),
            std::string::npos);
}

TEST_F(ReportsTest, OwnerAndLocationReports) {
  References();
  AddItem({"Lamp", 1, 2, 1, 1500, "L1", acquired_});
  AddItem({"Chair", 2, 2, 9, 2500, "", acquired_});  // cover gone
  AddItem({"Desk", 2, 1, 2, 99999, "", acquired_});
  picked_id = 2;
  G.OWNER_COUNT = 0;  // expected count: all items
  RPT_OWN();
  std::string want =
      kCheck + GroupPageHeader("Inventory By Ownership", 30) +
      GroupHeader(50, 31, "Bob", "Location", 11, "Insurance Cover", 8) +
      ItemBlock(
          {"Attic", 3, "Chair", "", "(deleted)", "01/02/20", "£25.00", "┼"}) +
      ItemBlock(
          {"Kitchen", 3, "Lamp", "L1", "Contents", "01/02/20", "£15.00", "┼"}) +
      "\r" + TotalTop() + "\n\r" +
      Line({{1, "║"},
            {7, "Total value of Inventory owned by"},
            {41, "Bob"},
            {65, "│"},
            {67, Right("£40.00", 13)},
            {80, "║"}}) +
      "\n\r" + TotalBottom() + "\r\n\r" + kFooter;
  EXPECT_EQ(Output(), want);

  RPT_LOC();  // picked_id 2: the attic
  want = kCheck + GroupPageHeader("Inventory By Location", 31) +
         GroupHeader(53, 29, "Attic", "Owner", 13, "Insurance Cover", 8) +
         ItemBlock(
             {"Bob", 5, "Chair", "", "(deleted)", "01/02/20", "£25.00", "┼"}) +
         ItemBlock({"Alice", 5, "Desk", "", "All Risks", "01/02/20", "£999.99",
                    "┼"}) +
         "\r" + TotalTop() + "\n\r" +
         Line({{1, "║"},
               {3, "Total value of Inventory Located at"},
               {39, "Attic"},
               {65, "│"},
               {67, Right("£1,024.99", 13)},
               {80, "║"}}) +
         "\n\r" + TotalBottom() + "\r\n\r" + kFooter;
  EXPECT_EQ(Output(), want);
}

// Page 1 of a grouped report holds the page header, the group header and 15
// item blocks; the group total block stays there after at most 14.
TEST_F(ReportsTest, GroupTotalBlockMovesToPageTwoAfterFifteenItems) {
  References();
  AddPolicy(1, 100);
  picked_id = 1;
  struct Case {
    void (*report)();
    const char* title;
    int title_col;
    const char* total_label;
  } cases[] = {
      {&RPT_INV_I, "Inventory By Insurance Cover", 29,
       "Total value of Inventory covered by"},
      {&RPT_OWN, "Inventory By Ownership", 30,
       "Total value of Inventory owned by"},
      {&RPT_LOC, "Inventory By Location", 31,
       "Total value of Inventory Located at"},
  };
  for (int n : {14, 15}) {
    ResetItems();
    for (int i = 1; i <= n; ++i)
      AddItem({Name(i), 1, 1, 1, ValueOf(i), "", acquired_});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(n) + " items, " + c.title);
      c.report();
      const std::string out = Output();
      const std::string page = kFooter + GroupPageHeader(c.title, c.title_col);
      const size_t second_page = out.find(page);
      const size_t total = out.find(c.total_label);
      ASSERT_NE(total, std::string::npos);
      if (n == 14) {
        EXPECT_EQ(second_page, std::string::npos);
      } else {
        // Page 2 holds the total block alone, after the separator on page 1.
        ASSERT_NE(second_page, std::string::npos);
        EXPECT_EQ(out.substr(second_page - 1, 1), "\r");
        EXPECT_EQ(out.rfind(rt::Cp("╟"), second_page), second_page - 1 - 83);
        EXPECT_GT(total, second_page);
        EXPECT_EQ(out.find(rt::Cp("╟"), second_page), std::string::npos);
      }
    }
  }
}

TEST_F(ReportsTest, LeavingThePickPrintsNothing) {
  References();
  AddItem({"Lamp", 1, 2, 1, 1500, "L1", acquired_});
  for (Selection s :
       {Selection::kCover, Selection::kOwner, Selection::kLocation}) {
    SetGroupBrowse(s, &LeaveBrowse);
  }
  browse_calls = 0;
  G.ACTION = 3;
  RPT_INV_I();
  EXPECT_EQ(mode_in_browse, ref::BrowseMode::kPick);
  EXPECT_EQ(G.ACTION, 0);
  RPT_OWN();
  RPT_LOC();
  EXPECT_EQ(browse_calls, 3);
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

TEST_F(ReportsTest, PickThroughTheRealBrowses) {
  References();
  AddItem({"Lamp", 1, 2, 2, 1500, "L1", acquired_});
  SetGroupBrowse(Selection::kCover, &ref::ChooseCover);
  SetGroupBrowse(Selection::kOwner, &ref::ChooseOwner);
  SetGroupBrowse(Selection::kLocation, &ref::ChooseRoom);
  // The covers list in description order: "All Risks" stands first.
  term_->Push(rt::kEnter);
  RPT_INV_I();
  EXPECT_EQ(G.ACTION, 0);
  std::string out = Output();
  EXPECT_EQ(out.substr(0, 1 + 85 + 52),
            kCheck + GroupPageHeader("Inventory By Insurance Cover", 29) +
                Line({{33, "All Risks"}}, 52));
  EXPECT_NE(out.find(rt::Cp("Lamp")), std::string::npos);
  EXPECT_TRUE(term_->script_empty());

  std::filesystem::remove("out.txt");
  for (int key : {rt::kEsc, rt::kRejectKey}) {
    term_->Push(key);
    RPT_OWN();
    term_->Push(key);
    RPT_LOC();
    EXPECT_EQ(G.ACTION, 0);
    EXPECT_FALSE(std::filesystem::exists("out.txt"));
    EXPECT_TRUE(term_->script_empty());
  }
}

// ------------------------------------------------------------ progress window

// The window is centred: rows 7-18, columns 25-55.
constexpr int kTop = 6, kLeft = 24;
::testing::AssertionResult At(int row, int col, const std::string& utf8) {
  return TextAt(kTop + row, kLeft + col, utf8);
}

TEST_F(ReportsTest, ProgressWindowSlotsAndEstimates) {
  const int32_t day = rt::DayNumber(22, 12, 2026);
  const int32_t start = ((23 * 60 + 59) * 60 + 50) * 100;  // 23:59:50
  rt::SetFakeClock(day, start);
  {
    ProgressWindow w;
    w.ShowName("out.txt");
    w.Start(4);
    EXPECT_TRUE(At(1, 1, "╔═════╡Report in Progress╞════╗"));
    EXPECT_TRUE(At(12, 1, "╚════════╡Please Wait╞════════╝"));
    EXPECT_TRUE(testing::AttrAt(kTop + 1, kLeft + 8, 0x4E, 18));
    EXPECT_TRUE(testing::AttrAt(kTop + 1, kLeft + 1, 0x0E));
    EXPECT_TRUE(testing::AttrAt(kTop + 4, kLeft + 8, 0x0C, 17));
    // Before the first update only the expected count and start time show.
    EXPECT_TRUE(At(2, 2, std::string(29, ' ')));
    EXPECT_TRUE(At(3, 2, "           /         4 (  %) "));
    EXPECT_TRUE(At(4, 8, "Records Processed"));
    EXPECT_TRUE(At(5, 12, "Output to:"));
    EXPECT_TRUE(At(6, 3, "          out.txt           "));
    EXPECT_TRUE(At(7, 3, "Start time        : 23:59:50"));
    EXPECT_TRUE(At(8, 3, "Actual Elapsed    :         "));
    EXPECT_TRUE(At(9, 3, "Estimated Elapsed :         "));
    EXPECT_TRUE(At(10, 3, "Estimated Finish  :         "));
    EXPECT_TRUE(At(11, 3, "Countdown         :         "));

    // Past midnight: 20 seconds for the first of four.
    rt::SetFakeClock(day + 1, 1000);
    w.Update(1);
    EXPECT_TRUE(At(2, 2, "23/12/26"));
    EXPECT_TRUE(At(2, 23, "00:00:10"));
    EXPECT_TRUE(At(3, 3, "        1 /         4 (25%)"));
    EXPECT_TRUE(At(8, 23, "00:00:20"));
    EXPECT_TRUE(At(9, 23, "00:01:20"));
    EXPECT_TRUE(At(10, 23, "00:01:10"));  // reduced by one day
    EXPECT_TRUE(At(11, 23, "00:01:00"));

    rt::SetFakeClock(day + 1, 1999);  // 29.99 s: cut to whole seconds
    w.Update(3);
    EXPECT_TRUE(At(3, 3, "        3 /         4 (75%)"));
    EXPECT_TRUE(At(8, 23, "00:00:29"));
    EXPECT_TRUE(At(9, 23, "00:00:39"));  // 39.98 s
    EXPECT_TRUE(At(11, 23, "00:00:09"));

    // More than expected: "**" and a countdown that cannot go below zero.
    rt::SetFakeClock(day + 1, 3000);
    w.Update(5);
    EXPECT_TRUE(At(3, 3, "        5 /         4 (**%)"));
    EXPECT_TRUE(At(11, 23, "00:00:00"));
  }
  // Closed with its owner.
  EXPECT_TRUE(At(1, 1, std::string(31, ' ')));
}

// Keeps the progress window's count row at every after-print check.
class CountingTerminal : public rt::HeadlessTerminal {
 public:
  int ReadKey(bool wait) override {
    if (wait) return HeadlessTerminal::ReadKey(true);
    counts.push_back(rt::screen().Text(kTop + 3, kLeft + 3, 26));
    names.push_back(rt::screen().Text(kTop + 6, kLeft + 3, 28));
    return 0;
  }
  std::vector<std::string> counts;
  std::vector<std::string> names;
};

// The count row of the progress window after k of n.
std::string CountRow(int k, int n) {
  int percent = k < n ? 100 * k / n : 100;
  std::string pct = std::to_string(percent);
  if (percent >= 100) pct = "**";
  if (pct.size() < 2) pct.insert(0, " ");
  return ProgressCount(k) + " / " + ProgressCount(n) + " (" + pct + "%";
}

TEST_F(ReportsTest, ProgressShowsTheStateAfterTheLastItem) {
  References();
  for (int i = 1; i <= 33; ++i) {
    AddItem({Name(i), 1, 1, 1, ValueOf(i), i == 2 ? "" : Serial(i), acquired_});
  }
  auto t = std::make_unique<CountingTerminal>();
  CountingTerminal& term = *t;
  rt::SetTerminal(std::move(t));
  // The serial-number report counts the items it passes over: its first
  // printed item is the first read, its second the third.
  std::vector<int> serial_reads = {1};
  for (int i = 3; i <= 33; ++i) serial_reads.push_back(i);
  std::vector<int> all_reads;
  for (int i = 1; i <= 33; ++i) all_reads.push_back(i);
  struct Case {
    const char* name;
    void (*report)();
    rt::FramePacer::NowFn clock;
    std::vector<int> reads_seen;  // at the checks during the item loop
  };
  const Case cases[] = {
      {"full, a frame per item", &RPT_FULL, &FrameAtEveryReading, all_reads},
      {"full, no frame", &RPT_FULL, &StoppedClock, {}},
      {"serial, a frame per item", &PRINT_SER, &FrameAtEveryReading,
       serial_reads},
      {"serial, no frame", &PRINT_SER, &StoppedClock, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::FramePacer::SetClock(c.clock);
    term.counts.clear();
    term.names.clear();
    c.report();
    // Each frame shows the item just printed; the last update comes after
    // the loop, and the check after the total block sees it too.
    std::vector<std::string> want;
    for (int k : c.reads_seen) want.push_back(CountRow(k, 33));
    want.push_back(CountRow(33, 33));
    want.push_back(CountRow(33, 33));
    EXPECT_EQ(term.counts, want);
    EXPECT_EQ(term.names[0], "          out.txt           ");
  }
}

TEST_F(ReportsTest, ProgressWindowBeforeTheFirstUpdate) {
  References();
  AddItem({Name(1), 1, 1, 1, ValueOf(1), "", acquired_});
  AddItem({"Zulu", 1, 1, 1, ValueOf(2), "", acquired_});
  auto t = std::make_unique<CountingTerminal>();
  CountingTerminal& term = *t;
  rt::SetTerminal(std::move(t));
  rt::FramePacer::SetClock(&FrameAtEveryReading);
  // No item has a serial number: the window is never updated, so at the
  // checks after the loop and after the total block only the expected
  // count shows, and no name.
  PRINT_SER();
  EXPECT_EQ(term.counts,
            std::vector<std::string>(2, "          /         2 (  %"));
  EXPECT_EQ(term.names[0], std::string(28, ' '));
}

TEST_F(ReportsTest, ProgressTimesGoPastADay) {
  EXPECT_EQ(ProgressTime(-5), "00:00:00");
  EXPECT_EQ(ProgressTime(99), "00:00:00");
  EXPECT_EQ(ProgressTime(100), "00:00:01");
  EXPECT_EQ(ProgressTime(27.0 * 360000 + 6100), "27:01:01");
  EXPECT_EQ(ProgressTime(100.0 * 360000), "########");
  EXPECT_EQ(ProgressTime(HUGE_VAL), "00:00:00");
}

TEST_F(ReportsTest, ItemAmountsAndDatesAsTheirPictures) {
  struct Case {
    rt::Picture picture;
    int width;
    bool pound;
  } cases[] = {
      {rt::Picture::Money(10, 5), 10, true},
      {rt::Picture::Number("###,##0.00"), 10, false},
      {rt::Picture::Money(13, 7), 13, true},
  };
  for (const Case& c : cases) {
    for (int64_t pence :
         {0LL, 1LL, 99LL, 100LL, 123456LL, 9999999LL, 10000000LL, 99999999LL,
          100000000LL, 999999999LL, 1000000000LL, 123456789012LL}) {
      EXPECT_EQ(AmountText(pence, c.width, c.pound),
                rt::Format(c.picture, pence))
          << pence << " in " << c.width;
    }
  }
  EXPECT_EQ(AmountText(9999999, 10, true),
            "\x9C"
            "99,999.99");
  EXPECT_EQ(AmountText(10000000, 10, true), std::string(10, '#'));
  EXPECT_EQ(AmountText(-1, 10, false), std::string(10, '#'));
  for (int32_t day = 0; day < 80000; day += 7)
    EXPECT_EQ(DateText(day), rt::FormatDate(day)) << day;
  // Dates formatted before come back the same, also after another date
  // has taken their place among those kept.
  for (int32_t day : {45000, 45000 + 32768, 45000, 45001, 45000 + 32768, 0})
    EXPECT_EQ(DateText(day), rt::FormatDate(day)) << day;
  char block[12];
  std::memset(block, '-', sizeof block);
  PutDate(45000, block + 2);
  PutAmount(123456, 2, true, block + 10);
  EXPECT_EQ(std::string(block, sizeof block),
            "--" + rt::FormatDate(45000) + "##");
}

TEST_F(ReportsTest, ProgressCountsAsTheCountFormat) {
  const rt::Picture count = rt::Picture::Number("#,###,##0");
  for (int32_t n : {0, 7, 999, 1000, 65535, 999999, 1000000, 9999999}) {
    EXPECT_EQ(ProgressCount(n), rt::Format(count, n)) << n;
  }
  EXPECT_EQ(ProgressCount(1234567), "1,234,567");
  EXPECT_EQ(ProgressCount(10000000), "#########");
}

// Keeps what the terminal last showed; the first look at the keyboard while
// the gate is shut (a print command waiting on it) keeps that screen and
// opens the gate.
class GatedPrintTerminal : public rt::HeadlessTerminal {
 public:
  explicit GatedPrintTerminal(std::string gate) : gate_(std::move(gate)) {}
  void Present(const rt::Screen& screen) override {
    shown = screen;
    HeadlessTerminal::Present(screen);
  }
  int ReadKey(bool wait) override {
    if (!wait && !std::filesystem::exists(gate_)) {
      during_wait = shown;
      std::ofstream(gate_) << "go";
    }
    return HeadlessTerminal::ReadKey(wait);
  }
  rt::Screen shown;
  rt::Screen during_wait;

 private:
  std::string gate_;
};

// A print command that takes nothing for a while: the wait shows the
// progress window as of the last printed item, not as it was before the
// first one.
TEST_F(ReportsTest, AStalledPrintCommandIsAwaitedWithTheProgressShown) {
  References();
  constexpr int kItems = 1000;  // far more than the pipe and buffer hold
  for (int i = 1; i <= kItems; ++i)
    AddItem({Name(i), 1, 1, 1, ValueOf(i), Serial(i), acquired_});
  const std::string gate = dir_.path() + "/gate";
  auto owned = std::make_unique<GatedPrintTerminal>(gate);
  GatedPrintTerminal& term = *owned;
  rt::SetTerminal(std::move(owned));
  const std::string script = dir_.path() + "/print.sh";
  {
    std::ofstream(script) << "#!/bin/sh\nwhile [ ! -e \"" << gate
                          << "\" ]; do sleep 0.05; done\ncat > \"$1\"\n";
  }
  chmod(script.c_str(), 0755);
  setenv("HINV_PRINT_COMMAND",
         (script + " " + dir_.path() + "/printed").c_str(), 1);
  G.REPORT_DEVICE = Padded("PRN");
  RPT_FULL();
  unsetenv("HINV_PRINT_COMMAND");
  ASSERT_TRUE(std::filesystem::exists(gate)) << "the output never waited";

  // The window's rows and columns, as the terminal showed them.
  auto shown = [&](int row, int col, int width) {
    return term.during_wait.Text(kTop + row, kLeft + col, width);
  };
  std::string dump;
  for (int r = 1; r <= rt::kScreenRows; ++r)
    dump += term.during_wait.RowText(r) + "\n";
  std::string count = shown(3, 3, 9);
  std::erase(count, ',');
  const int printed = std::atoi(count.c_str());
  EXPECT_GT(printed, 0) << dump;
  EXPECT_LT(printed, kItems) << dump;
  const int percent = printed * 100 / kItems;
  EXPECT_EQ(shown(3, 12, 18), std::string(" /     1,000 (") +
                                  (percent < 10 ? " " : "") +
                                  std::to_string(percent) + "%)")
      << dump;
  EXPECT_EQ(shown(8, 3, 28), "Actual Elapsed    : 00:00:00") << dump;
  EXPECT_EQ(shown(10, 3, 28), "Estimated Finish  : 10:30:15") << dump;

  // Nothing was lost while waiting.
  const std::string out = ReadAll("printed");
  EXPECT_NE(out.find(rt::Cp437ToUtf8(Name(kItems))), std::string::npos);
}

// ------------------------------------------------------------ report device

class RepDevTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    data::ResetGlobals();
    G.ACTION = 7;
  }
};

TEST_F(RepDevTest, WindowAndEnter) {
  int waits = 0;
  term().OnExhausted([&waits] {
    if (++waits > 1) return;
    // The window as the user sees it, while it waits for a key.
    EXPECT_TRUE(TextAt(17, 36, "╔" + Rep("═", 43) + "╗"));
    EXPECT_TRUE(TextAt(18, 46, "Change Report Device name"));
    EXPECT_TRUE(TextAt(20, 39, "Device  :"));
    EXPECT_TRUE(TextAt(20, 48, "c:\\virtual\\print"));
    EXPECT_TRUE(TextAt(21, 38, "Should be valid DOS Filename or Devicename"));
    EXPECT_TRUE(TextAt(23, 36, "╚" + Rep("═", 43) + "╝"));
    EXPECT_TRUE(testing::AttrAt(17, 36, 0x0E));
    EXPECT_TRUE(testing::AttrAt(18, 46, 0x0C, 25));
    rt::HeadlessTerminal& t =
        static_cast<rt::HeadlessTerminal&>(rt::terminal());
    t.Type("prn");
    t.Push(rt::kEnter);
  });
  REP_DEV();
  EXPECT_EQ(G.REPORT_DEVICE, Padded("prn"));
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_TRUE(TextAt(18, 46, std::string(25, ' ')));  // closed
}

TEST_F(RepDevTest, KeysOfTheWindow) {
  struct Case {
    const char* name;
    std::vector<int> keys_after_typing;
    std::string device;
    int action;
  } cases[] = {
      {"reject key keeps the old name",
       {rt::kRejectKey},
       "c:\\virtual\\print",
       7},
      {"accept key takes it", {rt::kAcceptKey}, "+d:\\rep.txt", 0},
      {"Esc takes it and leaves", {rt::kEsc}, "+d:\\rep.txt", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::ResetGlobals();
    G.ACTION = 7;
    Type("+d:\\rep.txt");
    Keys(c.keys_after_typing);
    REP_DEV();
    EXPECT_EQ(G.REPORT_DEVICE, Padded(c.device));
    EXPECT_EQ(G.ACTION, c.action);
    EXPECT_TRUE(term().script_empty());
  }
}

TEST_F(RepDevTest, ThirtyTwoCharactersFillTheField) {
  std::string name = "c:\\reports\\" + std::string(21, 'x');
  ASSERT_EQ(name.size(), 32u);
  Type(name + "yz");  // no room for more
  Keys({rt::kEnter});
  REP_DEV();
  EXPECT_EQ(G.REPORT_DEVICE, name);
}

}  // namespace
}  // namespace hinv::rpt
