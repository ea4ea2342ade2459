// `hinv report` against the main menu's reports over the demo household:
// the same bytes but for the date and time slots; the PDF device read back
// with poppler; bad arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "app/report_cli.h"
#include "data/files.h"
#include "data/globals.h"
#include "reports/procedures.h"
#include "reports/report_run.h"
#include "runtime/base/values.h"
#include "runtime/print/pdf_device.h"
#include "runtime/print/report.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/terminal.h"
#include "runtime/storage/data_file.h"
#include "tests/support/integrity.h"
#include "tests/support/temp_dir.h"

namespace hinv::app {
namespace {

using data::G;

// Binary mode keeps carriage returns and form feeds as they are for the byte comparisons. A file
// that cannot be opened gives an empty string, so a caller that compares two results should also
// check that there is something in them.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// status is the exit status, or -1 when the shell did not end by a normal exit; -1 matches none of
// the statuses 0, 1 and 2 that the tests expect.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the hinv binary (with environment settings env, "NAME=value ...",
// when given); standard output and error kept apart.
Outcome Hinv(const std::vector<std::string>& args,
             const std::string& env = "") {
  // HINV_BINARY must be a string literal, since it is joined to the blank in front of it at
  // compile time.
  std::string command = env.empty() ? HINV_BINARY : env + " " HINV_BINARY;
  // Single quotes carry blanks and backslashes through the shell unchanged; an argument must
  // therefore not contain a single quote itself.
  for (const std::string& a : args) command += " '" + a + "'";
  testing::TempDir scratch;
  command += " >" + scratch.File("out") + " 2>" + scratch.File("err");
  Outcome o;
  int rc = std::system(command.c_str());
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = ReadAll(scratch.File("out"));
  o.err = ReadAll(scratch.File("err"));
  return o;
}

// The print date and time of the page headers blanked: a date at the start
// of a line, any time of day.
std::string WithoutClock(const std::string& bytes) {
  // $1 puts back the line break or form feed that was matched before the date. A date further
  // along a line is left alone and still has to agree, while a time is blanked wherever it stands:
  // "12:34:56" becomes "hh:mm:ss".
  static const std::regex date("(^|[\r\n\f])[0-9]{2}/[0-9]{2}/[0-9]{2}");
  static const std::regex time("[0-9]{2}:[0-9]{2}:[0-9]{2}");
  std::string out = std::regex_replace(bytes, date, "$1dd/mm/yy");
  return std::regex_replace(out, time, "hh:mm:ss");
}

// The one household of the suite, made once by `hinv demo`.
class ReportToolTest : public ::testing::Test {
 public:
  static std::string House() { return dir_->File("house"); }

 protected:
  // Shared by all the tests of the suite, so a test that damages files has to work on a copy.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    ASSERT_EQ(Hinv({"demo", "60", House()}).status, 0);
  }
  static void TearDownTestSuite() { delete dir_; }

  // Menu and MenuClaim run reports inside this process and change the globals, so each test starts
  // again from fresh ones and a headless terminal.
  void SetUp() override {
    rt::UseHeadless();
    data::ResetGlobals();
  }

  // A report run from the main menu's item, in this process; the files are
  // open only meanwhile (another process cannot open them while they are).
  std::string Menu(const char* item_text, const std::string& device,
                   rpt::Selection pick = rpt::Selection::kAll,
                   const std::string& name = "") {
    EXPECT_TRUE(OpenHousehold("test", House()));
    G.REPORT_DEVICE = device;
    picked_ = name;
    rpt::Browse old = nullptr;
    if (pick != rpt::Selection::kAll) {
      old = rpt::SetGroupBrowse(pick, PickerOf(pick));
    }
    // The text must match in full, number included. Without a match no item runs, and the result
    // is whatever the device file held before, or an empty string.
    for (const MainMenuItem& item : MainMenuItems()) {
      if (std::string(item.text) == item_text) item.run();
    }
    if (pick != rpt::Selection::kAll) rpt::SetGroupBrowse(pick, old);
    CloseHousehold();
    // OpenHousehold changed the data directory for the whole process; this sets it to the current
    // folder again.
    rt::DataFile::SetDirectory(".");
    return ReadAll(device);
  }

  // Stand-ins for the pick in the group's browse: the named record left in
  // the file's buffer and chosen, as the browse leaves them.
  static rpt::Browse PickerOf(rpt::Selection s) {
    switch (s) {
      case rpt::Selection::kCover:
        return [](ref::BrowseMode) {
          data::COV.INS_DESC = picked_;
          return data::COVER.Get(data::CoverRecord::INS_DESC_KEY).ok();
        };
      case rpt::Selection::kOwner:
        return [](ref::BrowseMode) {
          data::OWN.OWNER = picked_;
          return data::OWNERS.Get(data::OwnersRecord::OWNER_KEY).ok();
        };
      default:
        return [](ref::BrowseMode) {
          data::LOC.ROOM = picked_;
          return data::LOCATION.Get(data::LocationRecord::ROOM_KEY).ok();
        };
    }
  }
  static testing::TempDir* dir_;
  // Static so that lambdas without a capture can read it.
  static std::string picked_;
};
testing::TempDir* ReportToolTest::dir_ = nullptr;
std::string ReportToolTest::picked_;

TEST_F(ReportToolTest, EachReportIsTheMenusByteForByte) {
  struct Case {
    std::vector<std::string> args;
    const char* menu_item;
    rpt::Selection pick;
    std::string name;
  } cases[] = {
      {{"full"}, "4. Full Inventory", rpt::Selection::kAll, ""},
      {{"serial"}, "5. Items with Serial Numbers", rpt::Selection::kAll, ""},
      {{"cover", "Electrical goods"},
       "1. Inventory by Insurance Type",
       rpt::Selection::kCover,
       "Electrical goods"},
      {{"owner", "whole household"},  // names match as keys do: any case
       "2. Inventory by Ownership",
       rpt::Selection::kOwner,
       "Whole household"},
      {{"location", "Kitchen"},
       "3. Inventory by Location",
       rpt::Selection::kLocation,
       "Kitchen"},
  };
  // Each report is made twice, by the binary and by the menu's item in this process, and the two
  // files are compared with the clock blanked, since the runs may fall in different seconds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"report"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string cli = dir_->File("cli-" + c.args[0]);
    args.insert(args.end(), {"--to", cli, House()});
    Outcome o = Hinv(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    std::string menu =
        Menu(c.menu_item, dir_->File("menu-" + c.args[0]), c.pick, c.name);
    // Two empty files would compare equal as well; the lower limit on the size rules that out.
    ASSERT_GT(menu.size(), 1000u);
    EXPECT_EQ(WithoutClock(ReadAll(cli)), WithoutClock(menu));
  }
}

TEST_F(ReportToolTest, WithoutToTheReportGoesToTheFoldersOwnDevice) {
  // Takes away any earlier output, so that the file read below can only come from this run.
  std::filesystem::remove(House() + "/virtual/print");
  Outcome o = Hinv({"report", "serial", House()});
  ASSERT_EQ(o.status, 0) << o.err;
  std::string menu = Menu("5. Items with Serial Numbers", dir_->File("m"));
  EXPECT_EQ(ReadAll(House() + "/virtual/print"), menu);  // no date or time
}

// Collapses runs of blanks: pdftotext places words by their position and
// may take a blank more or less between two words far apart.
std::string Squeezed(const std::string& line) {
  // "a   b  " becomes "a b". A run of blanks at the start shrinks to one blank, so an indent is
  // still seen but its width is not compared, and a line of blanks becomes empty.
  std::string out;
  for (char c : line) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Gives the pages of the PDF as lists of squeezed lines. When the command cannot be started or
// prints nothing, the result has no pages, which the page count in the test then catches.
std::vector<std::vector<std::string>> PdfText(const std::string& pdf) {
  std::string command = "pdftotext -layout '" + pdf + "' -";
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0)
    text.append(buf, n);
  if (p != nullptr) pclose(p);
  // A form feed opens a new page, so one that closes the last page leaves an empty page behind:
  // "a", line feed, form feed, "b", line feed, form feed gives three pages, and the loop below
  // drops the third. Blank lines at the foot of a page are dropped too.
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  for (char c : text) {
    if (c == '\f') {
      pages.emplace_back();
    } else if (c == '\n') {
      pages.back().push_back(Squeezed(line));
      line.clear();
    } else {
      line += c;
    }
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  for (auto& page : pages)
    while (!page.empty() && page.back().empty()) page.pop_back();
  return pages;
}

// Returns -1 when there is no "Pages:" in the output, for instance when pdfinfo is not installed;
// 2>&1 brings error messages into the same text.
int PdfPages(const std::string& pdf) {
  std::string command = "pdfinfo '" + pdf + "' 2>&1";
  std::string info;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0)
    info.append(buf, n);
  if (p != nullptr) pclose(p);
  size_t at = info.find("Pages:");
  // Adding 6 steps over "Pages:", and stoi skips the blanks that follow, so "Pages:   5" gives 5.
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

TEST_F(ReportToolTest, APdfOfTheFullInventoryHoldsItsPagesAndLines) {
  std::string pdf = dir_->File("full.pdf");
  Outcome o = Hinv({"report", "full", "--to", pdf, House()});
  ASSERT_EQ(o.status, 0) << o.err;
  // The same report as text, printed in the same minute or the next.
  std::string text = Menu("4. Full Inventory", dir_->File("full.txt"));
  auto pages = rt::ReportPages(text);
  // Four full pages take 56 of the 60 items, and the last 4 need a fifth page.
  ASSERT_EQ(pages.size(), 5u);  // 60 items, 14 a page
  EXPECT_EQ(PdfPages(pdf), 5);
  auto read_back = PdfText(pdf);
  // The loops index both lists by the sizes of pages, so a difference in size has to stop the test
  // before they run.
  ASSERT_EQ(read_back.size(), pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    ASSERT_EQ(read_back[p].size(), pages[p].size()) << "page " << p + 1;
    for (size_t l = 0; l < pages[p].size(); ++l) {
      // The report's bytes are in code page 437 and the text from pdftotext is UTF-8, so the
      // expected line is converted before its blanks are squeezed.
      EXPECT_EQ(WithoutClock(read_back[p][l]),
                WithoutClock(Squeezed(rt::Cp437ToUtf8(pages[p][l]))))
          << "page " << p + 1 << " line " << l + 1;
    }
  }
}

// Without DejaVu Sans Mono fontconfig offers the nearest font it has, or
// none: the PDF is refused in one line instead of set in another font, and
// a PDF made earlier under that name stays as it was.
TEST_F(ReportToolTest, APdfWithoutTheReportFontIsRefused) {
  testing::TempDir fonts;
  std::filesystem::create_directory(fonts.File("only-sans"));
  std::filesystem::create_symlink(
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      fonts.File("only-sans/DejaVuSans.ttf"));
  std::filesystem::create_directory(fonts.File("none"));
  const std::string pdf = dir_->File("fontless.pdf");
  for (const char* folder : {"only-sans", "none"}) {
    SCOPED_TRACE(folder);
    const std::string conf = fonts.File(std::string(folder) + ".conf");
    // FONTCONFIG_FILE makes this the whole font configuration, so the fonts installed on the
    // system are not seen, and the cache stays in the scratch folder. The stream is a temporary
    // that closes at the end of the statement, so the file is complete before the binary starts.
    std::ofstream(conf) << "<?xml version=\"1.0\"?><fontconfig><dir>"
                        << fonts.File(folder) << "</dir><cachedir>"
                        << fonts.File("cache") << "</cachedir></fontconfig>\n";
    { std::ofstream(pdf) << "an earlier PDF"; }
    Outcome o = Hinv({"report", "full", "--to", pdf, House()},
                     "FONTCONFIG_FILE='" + conf + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("DejaVu Sans Mono is not installed"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    // The text written just before the run must survive, which shows that a refused report does
    // not touch the file it was to replace.
    EXPECT_EQ(ReadAll(pdf), "an earlier PDF");
  }
}

TEST_F(ReportToolTest, BadArgumentsSayWhyInOneLineAndPrintNothing) {
  std::string device = dir_->File("never");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"report"}, "which report"},
      {{"report", "monthly"}, "no report named 'monthly'"},
      {{"report", "location", "Ballroom"}, "no location named 'Ballroom'"},
      {{"report", "owner"}, "needs the owner's name"},
      {{"report", "cover", "Nothing like it"}, "no insurance type named"},
      {{"report", "full", "--to"}, "--to needs a device name"},
      {{"report", "full", "--to", "CON"}, "CON is the screen"},
      {{"report", "full", "--colour"}, "unexpected '--colour'"},
  };
  // All the cases share one device name, so a file left by any of them would also fail the cases
  // after it.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    bool has_to = false;
    for (const std::string& a : args) has_to |= a == "--to";
    // Device and folder are added only where the error under test stays the same. A bare "report"
    // must remain without arguments, and a closing "--to" must remain last. "report owner" becomes
    // "report owner --to DEVICE DIR", where "--to" stands in the place of the name and so counts
    // as a missing one.
    if (!has_to && args.size() > 1) args.insert(args.end(), {"--to", device});
    if (args.size() > 1 && args.back() != "--to") args.push_back(House());
    Outcome o = Hinv(args);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(std::filesystem::exists(device));
  }
}

TEST_F(ReportToolTest, AFolderWithoutAHouseholdOrADeviceThatFailsIsStatusOne) {
  testing::TempDir empty;
  Outcome o = Hinv({"report", "full", empty.path()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("holds no household"), std::string::npos) << o.err;
  // A report only opens the household's files; a wrong folder must not end up with new ones in it.
  EXPECT_FALSE(std::filesystem::exists(empty.File("ITEM.DAT")));

  // ITEM.DAT is one of HINV's own files, which StageOutput registers by name so that a report
  // cannot overwrite them.
  o = Hinv({"report", "full", "--to", House() + "/ITEM.DAT", House()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot write the report to"), std::string::npos)
      << o.err;
}

// ------------------------------------------------------------ hinv claim

std::string TodayText(bool four_digit_year) {
  const rt::Ymd d = rt::DateOf(rt::Today());
  char buf[16];
  // The command line gets the year in four digits and the claim's screen in two: 5 June 2024 is
  // "05/06/2024" or "05/06/24".
  if (four_digit_year) {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
  } else {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", d.day, d.month,
                  d.year % 100);
  }
  return buf;
}

// The claim of the main menu's F6, filled in with keys, in this process.
std::string MenuClaim(const std::string& device) {
  // The last argument opens EVIDENCE as well, which Menu does without for the other reports.
  EXPECT_TRUE(OpenHousehold("test", ReportToolTest::House(), true));
  G.REPORT_DEVICE = device;
  // All the keys are queued before RPT_CLAIM starts, so the claim finds its answers waiting and
  // needs nobody at the keyboard.
  rt::HeadlessTerminal& term = rt::UseHeadless();
  term.Type(TodayText(false));
  term.Push(rt::kEnter);
  for (const char* answer : {"L", "Kitchen", "I", "10", "R-1"}) {
    term.Type(answer);
    term.Push(rt::kEnter);
  }
  rpt::RPT_CLAIM();
  // Keys left over would mean that the claim asked less than the script answers, so that answers
  // may have landed in the wrong fields.
  EXPECT_TRUE(term.script_empty());
  CloseHousehold();
  rt::DataFile::SetDirectory(".");
  return ReadAll(device);
}

TEST_F(ReportToolTest, ClaimIsTheMenusClaimByteForByte) {
  std::string cli = dir_->File("cli-claim");
  Outcome o = Hinv({"claim", "--date", TodayText(true), "--location", "kitchen",
                    "--basis", "indemnity", "--depreciation", "10", "--ref",
                    "R-1", "--to", cli, House()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out + o.err, "");
  std::string menu = MenuClaim(dir_->File("menu-claim"));
  // Two claims that both ignored the location could still be equal, so this makes sure that the
  // menu's claim is the one for Kitchen.
  ASSERT_NE(menu.find("Location Kitchen"), std::string::npos);
  EXPECT_EQ(WithoutClock(ReadAll(cli)), WithoutClock(menu));
}

// Splits at every comma and knows no quoting, so it suits only fields without commas; the check on
// 20 columns in the test would show a field that was split.
std::vector<std::vector<std::string>> CsvRowsOf(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline has taken off the line feed, so a carriage return must still be there: the rows end
    // in CR LF. It is removed before the split, or it would stick to the last field.
    EXPECT_FALSE(line.empty() || line.back() != '\r') << line;
    if (!line.empty()) line.pop_back();
    // Starting with one field keeps empty ones: "a,,b" gives three fields, and "a," gives two.
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

// Needs an amount that is not negative and has exactly two decimals: "12.34" gives 12 * 100 + 34 =
// 1234, but "12.5" would give 1205. Whole pence keep the sum free of rounding.
int64_t Pence(const std::string& decimal) {
  size_t dot = decimal.find('.');
  return std::stoll(decimal.substr(0, dot)) * 100 +
         std::stoll(decimal.substr(dot + 1));
}

// The CSV holds the rows of the printed schedule: as many items, and
// settlements that add up to its closing total.
TEST_F(ReportToolTest, ClaimAsCsvHoldsTheSchedulesRows) {
  std::string text = dir_->File("claim-text");
  std::string csv = dir_->File("claim.csv");
  // Both runs start from the same arguments, so the text and the CSV describe one claim and their
  // figures can be compared.
  std::vector<std::string> common = {"claim", "--date", TodayText(true),
                                     "--ref", "CSV"};
  std::vector<std::string> as_text = common, as_csv = common;
  as_text.insert(as_text.end(), {"--to", text, House()});
  as_csv.insert(as_csv.end(), {"--to", csv, House()});
  ASSERT_EQ(Hinv(as_text).status, 0);
  Outcome o = Hinv(as_csv);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(std::filesystem::exists(House() + "/virtual/claim.csv"));

  auto rows = CsvRowsOf(ReadAll(csv));
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "row");
  ASSERT_EQ(rows[0].size(), 20u);
  EXPECT_EQ(rows[0][18], "reference");
  EXPECT_EQ(rows[0][19], "evidence");
  int items = 0;
  int64_t total = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    // The lines below read columns 17 to 19, so a short row has to stop the test first.
    ASSERT_EQ(rows[i].size(), 20u) << i;
    if (rows[i][0] == "item") {
      ++items;
      EXPECT_GT(std::stoul(rows[i][18]), 0u) << i;
      EXPECT_EQ(rows[i][19], "0") << i;
    }
    // Item rows are counted and settlement rows are summed; a row of any other kind adds to
    // neither figure.
    if (rows[i][0] == "settlement") total += Pence(rows[i][17]);
  }
  std::vector<std::string> lines = rt::ReportLines(ReadAll(text));
  std::string closing_items, closing_total;
  for (const std::string& l : lines) {
    if (l.find("Items claimed") != std::string::npos) closing_items = l;
    if (l.find("Total settlement") != std::string::npos) closing_total = l;
  }
  // The count is read from columns 66 to 78, so the line needs at least 66 + 13 = 79 characters.
  // An empty string, when no such line was found, stops here too.
  ASSERT_GE(closing_items.size(), 79u);
  EXPECT_EQ(std::stoi(closing_items.substr(66, 13)), items) << closing_items;
  EXPECT_GT(items, 0);
  char pounds[32];
  // The pence are padded to two digits: 123405 gives "1234.05". The printed total may have commas
  // between thousands, so they are removed from it before the search.
  std::snprintf(pounds, sizeof pounds, "%lld.%02lld",
                static_cast<long long>(total / 100),
                static_cast<long long>(total % 100));
  std::string shown = rt::Cp437ToUtf8(closing_total);
  shown.erase(std::remove(shown.begin(), shown.end(), ','), shown.end());
  EXPECT_NE(shown.find(pounds), std::string::npos) << shown << " " << pounds;
}

// A damaged item cannot be claimed or checked for proof: the tools whose
// output cannot carry a foot line say on standard error what they left out.
TEST_F(ReportToolTest, ToolsSayWhatDamagedItemsTheyLeaveOut) {
  testing::TempDir copy;
  std::filesystem::copy(House(), copy.path(),
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  // The damage is done through this process's own ITEM, so the directory has to point at the copy
  // first; otherwise the household shared by the suite would be hit.
  rt::DataFile::SetDirectory(copy.path());
  ASSERT_EQ(testing::DamageSlots(data::ITEM, {3}), "");
  // Has to be closed before the runs below, because the binary opens the same file from another
  // process.
  data::ITEM.Close();
  rt::DataFile::SetDirectory(".");
  const std::vector<std::vector<std::string>> runs = {
      {"claim", "--date", TodayText(true), "--to", copy.File("c.csv"),
       copy.path()},
      {"claim", "--date", TodayText(true), "--to", copy.File("c.txt"),
       copy.path()},
      {"evidence", "missing", "--over", "0", copy.path()},
  };
  for (const auto& run : runs) {
    // Reads up to run[4], so each run in the list needs at least five words.
    SCOPED_TRACE(run[0] + " " + run[1] + " " + run[3] + " " + run[4]);
    Outcome o = Hinv(run);
    // Leaving out a damaged record is reported but is no failure, so the status stays 0.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("1 damaged record excluded (hinv check lists them)"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

TEST_F(ReportToolTest, BadClaimArgumentsSayWhyInOneLineAndPrintNothing) {
  std::string device = dir_->File("never-claim");
  std::string csv = dir_->File("never.csv");
  // The two bad dates fail in different ways: 31/02/2024 has the right form but is no day in the
  // calendar, while 15/6/24 does not have the form DD/MM/YYYY.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--date", "31/02/2024"}, "'31/02/2024' is not a date"},
      {{"--date", "15/6/24"}, "is not a date"},
      {{}, "--date DD/MM/YYYY is needed"},
      {{"--date", "15/06/2024", "--location", "Nowhere"},
       "no location named 'Nowhere'"},
      {{"--date", "15/06/2024", "--basis", "indemnity", "--depreciation",
        "120"},
       "from 0 to 100, not '120'"},
      {{"--date", "15/06/2024", "--basis", "indemnity"},
       "needs --depreciation"},
      {{"--date", "15/06/2024", "--depreciation", "5"},
       "goes with --basis indemnity"},
      {{"--date", "15/06/2024", "--owner", "Emily Ashworth", "--cover",
        "Bicycles"},
       "give one of"},
      {{"--date", "15/06/2024", "--ref", "a reference of thirty chars"},
       "up to 20 characters"},
      {{"--date", "15/06/2024", "--basis", "old"}, "new or indemnity"},
  };
  for (const Case& c : cases) {
    // Each case runs once with a plain file name and once with a name ending in .csv, so that bad
    // arguments are refused alike for both kinds of output.
    for (const std::string& to : {device, csv}) {
      std::vector<std::string> args = {"claim"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), {"--to", to, House()});
      Outcome o = Hinv(args);
      SCOPED_TRACE(c.says);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, "");
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
      // Status 2 promises that nothing was printed, so not even an empty file may be left under
      // the name.
      EXPECT_FALSE(std::filesystem::exists(to));
    }
  }
}

}  // namespace
}  // namespace hinv::app
