// The Claim Schedule printed through the real file service in a temp
// folder, compared byte for byte with images written out here from its
// layout: which items are held on the date of loss, the policy in force,
// the settlement steps and the pages.
#include "reports/claim_schedule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "household/claim.h"
#include "household/damaged.h"
#include "reports/procedures.h"
#include "reports/report_run.h"
#include "runtime/base/values.h"
#include "runtime/screen/frame_pacer.h"
#include "runtime/screen/keys.h"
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
using household::Basis;
using testing::AddCover;
using testing::AddLocation;
using testing::AddOwner;
using testing::AddPolicy;

// ------------------------------------------------------------ byte images

struct Put {
  // Columns count from 1, as on paper; Line takes off 1 to index its string.
  int col;
  std::string utf8;
};
// Builds one printed line: blanks to the full width, then each text laid over them at its column.
// A later text overwrites an earlier one where they overlap, and a text running past the width
// makes the line longer, so a layout mistake shows up as a mismatch.
std::string Line(const std::vector<Put>& puts, int width = 80) {
  std::string l(width, ' ');
  for (const Put& p : puts) {
    // Converted before it is measured, since the images are compared in code page 437, where one
    // byte is one column: "║" is three bytes in UTF-8 but one here. Measuring the UTF-8 text would
    // replace too many blanks.
    std::string c = rt::Cp(p.utf8);
    l.replace(p.col - 1, c.size(), c);
  }
  return l;
}
// The count is of characters and not of bytes, so Rep("═", 26) fills 26 columns once Line has
// converted it.
std::string Rep(const char* utf8, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += utf8;
  return s;
}
// Pads on the left by printed width. "£400.00" is 8 bytes in UTF-8 but 7 columns, so at width 13
// it gets 6 blanks. A text wider than the slot comes back whole, without cutting.
std::string Right(const std::string& utf8, int width) {
  int len = static_cast<int>(rt::Cp(utf8).size());
  return std::string(width > len ? width - len : 0, ' ') + utf8;
}

// The date and time of the page header, which must agree with the fake clock set in SetUp.
const char* kDate = "22/12/26";
const char* kTime = "10:30:15";
// The bytes that end each page. The form feed occurs once in them and in no block, so counting
// form feeds counts pages.
const std::string kFooter = "\r\n\r\f\r";
// Written out again instead of being taken from kClaimSchedule, so that a changed page length in
// the report row fails these tests until it is changed here too.
constexpr int kPageLength = 55;

// A section's bytes and the lines it advances.
struct Block {
  // The line count must equal the number of \n in the bytes, blank lines included. Paged relies on
  // it to place page breaks, so a line added to a block needs its count raised as well.
  std::string bytes;
  int lines;
};

// The top of each page. The closing "\r\n\n\r" leaves a blank line under the scope and basis,
// which is why three lines of text count as 4. A reference of the full 20 characters ends in
// column 37, clear of the date of loss at 59.
Block Header(const std::string& ref, const std::string& loss,
             const std::string& scope, const std::string& basis) {
  return {Line({{1, kDate}, {34, "Claim Schedule"}, {73, kTime}}) + "\n\r" +
              Line({{1, "Claim reference:"},
                    {18, ref},
                    {59, "Date of loss:"},
                    {73, loss}}) +
              "\n\r" +
              Line({{1, "Scope:"}, {8, scope}, {50, "Basis:"}, {57, basis}}) +
              "\r\n\n\r",
          4};
}

// The blank line, three lines of text and four lines of box that open an insurance type. With no
// policy the terms are empty, but their line is still printed, so the block stays 8 lines high.
// The rules stand in columns 28 and 65, as in the item blocks beneath.
Block CoverHeader(const std::string& name, const std::string& policy,
                  const std::string& terms) {
  std::string top = Line({{1, "╔"},
                          {2, Rep("═", 26)},
                          {28, "╤"},
                          {29, Rep("═", 36)},
                          {65, "╤"},
                          {66, Rep("═", 14)},
                          {80, "╗"}});
  std::string h1 = Line({{1, "║"},
                         {11, "Location"},
                         {28, "│"},
                         {45, "Item"},
                         {65, "│"},
                         {67, "Serial Number"},
                         {80, "║"}});
  std::string h2 = Line({{1, "║"},
                         {13, "Owner"},
                         {28, "│"},
                         {39, "Acquisition date"},
                         {65, "│"},
                         {69, "Value"},
                         {80, "║"}});
  std::string under = Line({{1, "╠"},
                            {2, Rep("═", 26)},
                            {28, "╪"},
                            {29, Rep("═", 36)},
                            {65, "╪"},
                            {66, Rep("═", 14)},
                            {80, "╣"}});
  return {"\n\r" + Line({{1, "Insurance type:"}, {17, name}}) + "\n\r" +
              Line({{1, policy}}) + "\n\r" + Line({{1, terms}}) + "\n\r" + top +
              "\n\r" + h1 + "\n\r" + h2 + "\n\r" + under + "\r\n\r",
          8};
}

// An item block with the schedule's reference and evidence count.
Block Item(const std::string& location, const std::string& item,
           const std::string& serial, const std::string& owner,
           const std::string& date, const std::string& value, int ref,
           int evidence = 0) {
  return {
      Line({{1, "║"},
            {3, location},
            {28, "│"},
            {30, item},
            {65, "│"},
            {67, serial},
            {80, "║"}}) +
          "\n\r" +
          Line({{1, "║"},
                {5, owner},
                {28, "│"},
                {30, "Ref " + std::to_string(ref)},
                {43, date},
                {53,
                 "Evidence " +
                     Right(evidence < 0 ? "?" : std::to_string(evidence), 3)},
                {65, "│"},
                {68, Right(value, 10)},
                {80, "║"}}) +
          "\n\r" +
          Line({{1, "╟"},
                {2, Rep("─", 26)},
                {28, "┼"},
                {29, Rep("─", 36)},
                {65, "┼"},
                {66, Rep("─", 14)},
                {80, "╢"}}) +
          "\r\n\r",
      3};
}

// The corners decide how the box joins what is above: "╠" and "╣" carry on the box of the items
// for a settlement, "╔" and "╗" open a separate box for the closing block.
std::string FigureTop(const char* left, const char* right) {
  return Line({{1, left},
               {2, Rep("═", 63)},
               {65, "╤"},
               {66, Rep("═", 14)},
               {80, right}});
}
std::string FigureBottom() {
  return Line(
      {{1, "╚"}, {2, Rep("═", 63)}, {65, "╧"}, {66, Rep("═", 14)}, {80, "╝"}});
}
// The amount ends in column 79, against the right border. An empty amount becomes 13 blanks, which
// is how a step that does not apply is shown.
std::string Figure(const std::string& label, const std::string& amount) {
  return Line(
      {{1, "║"}, {3, label}, {65, "│"}, {67, Right(amount, 13)}, {80, "║"}});
}

// The steps of one settlement as printed; an empty amount is a blank slot.
struct Steps {
  // All nine are strings filled by position, so two swapped amounts still compile. Keep the order
  // of the printed steps, with the average's label before its amount and the type's name before
  // the sum payable.
  std::string claimed, at_risk, sum, average_label, averaged, capped, excess,
      name, payable;
};
// A top rule, seven figures and a bottom rule make the 9 lines. It has no blank line in front
// because it closes the box that the type's header opened.
Block Settlement(const Steps& s) {
  std::string b = FigureTop("╠", "╣") + "\n\r";
  b += Figure("Value of the items claimed", s.claimed) + "\n\r";
  b += Figure("Value at risk: every item of this type held on the date",
              s.at_risk) +
       "\n\r";
  b += Figure("Sum insured", s.sum) + "\n\r";
  b += Figure(s.average_label, s.averaged) + "\n\r";
  b += Figure("Claim, at most the sum insured", s.capped) + "\n\r";
  b += Figure("Less the excess", s.excess) + "\n\r";
  b += Figure("Settlement for " + s.name, s.payable) + "\n\r";
  b += FigureBottom() + "\r\n\r";
  return {b, 9};
}
// Also the label when the two are equal: the Garden type has £200.00 at risk and £200.00 insured,
// and its claim is not reduced.
const char* kNoAverage =
    "No average: the value at risk is within the sum insured";
const char* kAverage = "Average: the claim x sum insured / value at risk";
// The claim and the value at risk are still printed, since they come from the items. The amounts
// that depend on a policy stay blank, and the payable amount is a plain £0.00.
Steps NoPolicy(const std::string& name, const std::string& claimed,
               const std::string& at_risk) {
  return {claimed, at_risk, "", "NO POLICY IN FORCE: nothing is payable",
          "",      "",      "", name,
          "£0.00"};
}

// The count and total arrive as finished text, thousands separators included, so the test states
// the printed form instead of repeating the formatting.
Block Closing(const std::string& items, const std::string& total) {
  return {"\n\r" + FigureTop("╔", "╗") + "\n\r" +
              Figure("Items claimed", items) + "\n\r" +
              Figure("Total settlement of every insurance type", total) +
              "\n\r" + FigureBottom() + "\n\r" +
              "Exact to the penny: each proportion is applied once and "
              "rounded half up.\r\n\r",
          6};
}

// The evidence index: its heading, then a row per piece or one line.
Block IndexHead() {
  // The rules under the headings show the column widths: 10 for the reference, 9 for the kind, 43
  // for the name and 12 for the hash, which ends in column 80.
  return {"\n\r" + Line({{1, "Evidence index"}}) + "\n\r" +
              Line({{3, "Item ref"},
                    {13, "Kind"},
                    {24, "Original name"},
                    {69, "SHA-256"}}) +
              "\n\r" +
              Line({{1, Rep("─", 10)},
                    {13, Rep("─", 9)},
                    {24, Rep("─", 43)},
                    {69, Rep("─", 12)}}) +
              "\r\n\r",
          4};
}
// The reference is set right in its 10 columns. The hash is the first 12 characters of the
// SHA-256, all that its column holds.
Block IndexRow(int ref, const std::string& kind, const std::string& name,
               const std::string& hash12) {
  return {Line({{1, Right(std::to_string(ref), 10)},
                {13, kind},
                {24, name},
                {69, hash12}}) +
              "\r\n\r",
          1};
}
// Stands under the heading in place of rows, or after them when some evidence could not be read.
Block IndexLine(const std::string& text) {
  return {Line({{1, text}}) + "\r\n\r", 1};
}
const char* kNoEvidence = "No evidence is kept with the items claimed.";

// The device check, then the sections paged as the report service pages
// them: a section that does not fit above the footer starts a new page.
std::string Paged(const Block& header, const std::vector<Block>& blocks) {
  // The single carriage return is the device check. It comes once, before the first header, and is
  // not repeated on later pages.
  std::string out = "\r" + header.bytes;
  int line = header.lines;
  for (const Block& b : blocks) {
    // One line of the 55 is kept for the footer, so a page holds 54. A 4-line header, an 8-line
    // type header and 14 items of 3 lines make exactly 54; a fifteenth item would make 57 and
    // moves whole to the next page.
    if (line + b.lines > kPageLength - 1) {
      // A page break ends the old page and repeats the page header, so the count restarts at the
      // header's 4 lines and not at 0. The insurance type's header is not repeated.
      out += kFooter + header.bytes;
      line = header.lines;
    }
    out += b.bytes;
    line += b.lines;
  }
  // The last page is closed by the same footer however full it is, so even an empty schedule holds
  // one form feed.
  return out + kFooter;
}

// ------------------------------------------------------------ household

int32_t D(int d, int m, int y) { return rt::DayNumber(d, m, y); }
const int32_t kLoss = D(15, 6, 2024);

// Binary mode keeps the carriage returns and form feeds as written on every platform. A file that
// does not exist reads as an empty string, so a test that compares two reports should also check
// that one has content.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A clock that stands still, so that screen pacing does not depend on real time.
int64_t StoppedClock() { return 0; }

// Gives each test its own temp folder with newly created data files, a fixed clock and a headless
// screen. The report is written to a file in that folder and read back from there.
class ClaimScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::FramePacer::SetClock(&StoppedClock);
    testing::ResetScreen();
    rt::UseHeadless();
    // Saved before the move, because TearDown has to lead the process back out of the temp folder.
    old_cwd_ = std::filesystem::current_path();
    // Must come before the files are created: both the data directory "." and the report file
    // "claim.txt" are relative to the working directory.
    std::filesystem::current_path(dir_.path());
    rt::DataFile::SetDirectory(".");
    data::ResetGlobals();
    for (rt::DataFile* f : data::EveryFile()) ASSERT_TRUE(f->Create().ok());
    // 10:30:15 is 37,815 seconds after midnight, passed as 3,781,500 hundredths.
    rt::SetFakeClock(rt::DayNumber(22, 12, 2026),
                     ((10 * 60 + 30) * 60 + 15) * 100);
    // The report device is a file name here, so the printed bytes land where Run and the form
    // tests read them.
    G.REPORT_DEVICE = "claim.txt";
  }
  // The pacer's clock, the open files, the fake clock and the working directory belong to the
  // whole process, so anything left set here would reach the next test. The files are closed while
  // the process is still in their folder.
  void TearDown() override {
    rt::FramePacer::SetClock(nullptr);
    rt::CloseAllFiles();
    rt::SetFakeClock(0, 0);
    std::filesystem::current_path(old_cwd_);
  }

  // Amounts are in pence. An acquisition date of 0 means none is known, and a disposal date of 0
  // means the item is still owned.
  void AddItem(uint8_t cover, uint8_t room, uint8_t owner, const char* name,
               int64_t value, int32_t acquired, int32_t disposed = 0,
               const char* serial = "") {
    // ITE is one global record buffer. Without clearing it, fields not set below would carry over
    // from the item added before.
    ITE.Clear();
    ITE.COVER = cover;
    ITE.ROOM_NO = room;
    ITE.OWNER = owner;
    ITE.ITEM = name;
    ITE.VALUE = value;
    ITE.DATE_ACQUIRD = acquired;
    ITE.DATE_DESPOSD = disposed;
    ITE.SER_NO = serial;
    // A failed ASSERT leaves only this helper and not the test that called it; the test is still
    // marked as failed.
    ASSERT_TRUE(data::ITEM.Add().ok());
  }

  // Two rooms, two owners, five insurance types; the policies of four are
  // in force on the date of loss, the bicycles' ended the day before.
  void Household() {
    // The numbers given here are the ids that the policies, items and claim scopes below refer to:
    // Kitchen is room 1, Bob is owner 2, Electrical is type 2.
    AddLocation("Kitchen", 1);
    AddLocation("Study", 2);
    AddOwner("Ann", 1);
    AddOwner("Bob", 2);
    AddCover("Contents", 1);
    AddCover("Electrical", 2);
    AddCover("Jewellery", 3);
    AddCover("Bicycles", 4);
    AddCover("Garden", 5);
    testing::AddInsurer("Acme Mutual", 1);
    // Number, insurer, cover, sum insured, excess, inception, expiry.
    const testing::PolicyRecord policies[] = {
        {"P-CONT", 1, 1, 500000, 10000, D(1, 1, 2024), D(31, 12, 2024)},
        {"P-ELEC", 1, 2, 100000, 5000, D(1, 1, 2024), D(31, 12, 2024)},
        {"P-JEWL", 1, 3, 200000, 50000, D(15, 6, 2024), D(15, 6, 2025)},
        {"P-BIKE", 1, 4, 100000, 0, D(15, 6, 2023), D(14, 6, 2024)},
        {"P-GARD", 1, 5, 20000, 0, D(1, 1, 2024), D(15, 6, 2024)},
    };
    for (const testing::PolicyRecord& p : policies) AddPolicy(p);
    // The order of these calls fixes the item references, 1 for the armchair to 10 for the mower,
    // and the expected blocks carry those numbers. Add new items at the end, or the later ones are
    // renumbered.
    AddItem(1, 1, 1, "Armchair", 40000, D(10, 3, 2020));
    AddItem(1, 2, 2, "Bookcase", 25000, 0);  // no acquisition date: held
    AddItem(1, 1, 1, "Cooker", 60000, D(16, 6, 2024));  // bought after
    AddItem(1, 2, 1, "Dresser", 90000, D(1, 1, 2010), D(14, 6, 2024));
    AddItem(1, 2, 2, "Easel", 12050, 0, kLoss);  // disposed of that day
    // With the laptop this makes 130,001 pence at risk against 100,000 insured, so average
    // applies, and the odd penny makes the proportion need rounding.
    AddItem(2, 1, 1, "Fridge", 70000, D(15, 12, 2020), 0, "FR-1");
    AddItem(2, 2, 2, "Laptop", 60001, D(1, 1, 2023), 0, "LT-22");
    // Worth less than the policy's excess of 50,000, so the settlement must stop at 0. Its policy
    // starts on the very day of the loss, which counts as in force.
    AddItem(3, 2, 1, "Ring", 30000, D(1, 5, 2024));
    AddItem(4, 1, 2, "Tandem", 45000, D(1, 1, 2022));
    // Worth exactly the sum insured, the boundary at which average does not yet apply. Its policy
    // expires on the date of loss and still covers that day.
    AddItem(5, 1, 1, "Mower", 20000, D(1, 4, 2021));
  }

  // Goes through the same entry point as the program and returns the raw bytes, in code page 437.
  std::string Run(const ClaimRequest& r) {
    RunClaim(r);
    return ReadAll("claim.txt");
  }

  // Built before SetUp and destroyed after TearDown, so the folder outlives the files opened in
  // it.
  testing::TempDir dir_;
  std::filesystem::path old_cwd_;
};

const char* kContentsPolicy = "Policy P-CONT with Acme Mutual";
const char* kElectricalPolicy = "Policy P-ELEC with Acme Mutual";

Block Armchair(const std::string& value = "£400.00") {
  return Item("Kitchen", "Armchair", "", "Ann", "10/03/20", value, 1);
}
// No acquisition date, so the date slot is blank. The item counts as held, and indemnity leaves
// its value whole.
Block Bookcase() {
  return Item("Study", "Bookcase", "", "Bob", "", "£250.00", 2);
}
// Reference 5, because the cooker and dresser took 3 and 4 although neither is printed. It was
// disposed of on the date of loss itself, which still counts as held.
Block Easel() { return Item("Study", "Easel", "", "Bob", "", "£120.50", 5); }
// The value is a parameter because indemnity changes it: 42 months at 10 % a year leaves 70,000 x
// (1,200 - 420) / 1,200 = 45,500 pence, printed as £455.00.
Block Fridge(const std::string& value = "£700.00") {
  return Item("Kitchen", "Fridge", "FR-1", "Ann", "15/12/20", value, 6);
}
Block Laptop(const std::string& value = "£600.01") {
  return Item("Study", "Laptop", "LT-22", "Bob", "01/01/23", value, 7);
}
Block ContentsHeader() {
  return CoverHeader(
      "Contents", kContentsPolicy,
      "In force 01/01/24 to 31/12/24; sum insured £5,000.00, excess £100.00");
}
Block ElectricalHeader() {
  return CoverHeader(
      "Electrical", kElectricalPolicy,
      "In force 01/01/24 to 31/12/24; sum insured £1,000.00, excess £50.00");
}
// The policy ended on 14/06/24, one day before the loss. The record exists, but it is shown just
// as if there were none, with its number and terms left out.
Block BicyclesHeader() {
  return CoverHeader("Bicycles", "NO POLICY IN FORCE on 15/06/24", "");
}

// The Kitchen's claim, new for old, with the evidence counts of its four
// items (armchair, fridge, tandem, mower) and the rows of its index.
struct KitchenEvidence {
  int armchair = 0, fridge = 0, tandem = 0, mower = 0;
};
// Only Kitchen items are printed, yet the value at risk takes in the Study too: Contents shows
// £770.50 against a claim of £400.00. Jewellery does not appear at all, as its one item is in the
// Study and a type with nothing claimed gets neither header nor settlement. The total is 300.00 +
// 488.46 + 0.00 + 200.00 = £988.46.
std::vector<Block> KitchenClaim(const KitchenEvidence& e,
                                const std::vector<Block>& index) {
  std::vector<Block> blocks = {
      ContentsHeader(),
      Item("Kitchen", "Armchair", "", "Ann", "10/03/20", "£400.00", 1,
           e.armchair),
      Settlement({"£400.00", "£770.50", "£5,000.00", kNoAverage, "£400.00",
                  "£400.00", "£100.00", "Contents", "£300.00"}),
      ElectricalHeader(),
      Item("Kitchen", "Fridge", "FR-1", "Ann", "15/12/20", "£700.00", 6,
           e.fridge),
      // 70,000 x 100,000 / 130,001 = 53,845.74 pence
      Settlement({"£700.00", "£1,300.01", "£1,000.00", kAverage, "£538.46",
                  "£538.46", "£50.00", "Electrical", "£488.46"}),
      BicyclesHeader(),
      Item("Kitchen", "Tandem", "", "Bob", "01/01/22", "£450.00", 9, e.tandem),
      Settlement(NoPolicy("Bicycles", "£450.00", "£450.00")),
      CoverHeader("Garden", "Policy P-GARD with Acme Mutual",
                  "In force 01/01/24 to 15/06/24; sum insured £200.00, "
                  "excess £0.00"),
      Item("Kitchen", "Mower", "", "Ann", "01/04/21", "£200.00", 10, e.mower),
      Settlement({"£200.00", "£200.00", "£200.00", kNoAverage, "£200.00",
                  "£200.00", "£0.00", "Garden", "£200.00"}),
      Closing("4", "£988.46"), IndexHead()};
  // The rows follow the index heading, so the caller must pass at least the line saying that no
  // evidence is kept.
  blocks.insert(blocks.end(), index.begin(), index.end());
  return blocks;
}
// Copies kLoss, which is computed at start-up. Objects in one source file are initialised in the
// order they are defined, so this must stay below kLoss.
const ClaimRequest kKitchen = {.loss_date = kLoss,
                               .scope = ClaimScope::kLocation,
                               .scope_id = 1,
                               .scope_name = "Kitchen",
                               .reference = "K"};

struct Case {
  const char* what;
  ClaimRequest request;
  const char* scope_text;
  const char* basis_text;
  std::vector<Block> blocks;
};

TEST_F(ClaimScheduleTest, EachCaseByteForByte) {
  Household();
  // The cases share one household and differ only in the request. For the whole household the
  // items are 3 + 2 + 1 + 1 + 1 = 8 and the total is 670.50 + 950.00 + 0.00 + 0.00 + 200.00 =
  // £1,820.50. Under indemnity the value at risk falls along with the claim: at 10 % Electrical
  // drops from £1,300.01 to £970.01, below the sum insured, so average no longer applies.
  const Case cases[] = {
      {"the whole household, new for old: the item bought the day after and "
       "the one disposed of the day before are left out; value at risk "
       "below, above and equal to the sum insured; an excess above the "
       "claim; no policy in force",
       {.loss_date = kLoss, .reference = "CLM-2024-0042"},
       "The whole household",
       "New for old",
       {ContentsHeader(), Armchair(), Bookcase(), Easel(),
        Settlement({"£770.50", "£770.50", "£5,000.00", kNoAverage, "£770.50",
                    "£770.50", "£100.00", "Contents", "£670.50"}),
        ElectricalHeader(), Fridge(), Laptop(),
        // 130,001 x 100,000 / 130,001 pence
        Settlement({"£1,300.01", "£1,300.01", "£1,000.00", kAverage,
                    "£1,000.00", "£1,000.00", "£50.00", "Electrical",
                    "£950.00"}),
        CoverHeader("Jewellery", "Policy P-JEWL with Acme Mutual",
                    "In force 15/06/24 to 15/06/25; sum insured £2,000.00, "
                    "excess £500.00"),
        Item("Study", "Ring", "", "Ann", "01/05/24", "£300.00", 8),
        Settlement({"£300.00", "£300.00", "£2,000.00", kNoAverage, "£300.00",
                    "£300.00", "£500.00", "Jewellery", "£0.00"}),
        BicyclesHeader(),
        Item("Kitchen", "Tandem", "", "Bob", "01/01/22", "£450.00", 9),
        Settlement(NoPolicy("Bicycles", "£450.00", "£450.00")),
        CoverHeader("Garden", "Policy P-GARD with Acme Mutual",
                    "In force 01/01/24 to 15/06/24; sum insured £200.00, "
                    "excess £0.00"),
        Item("Kitchen", "Mower", "", "Ann", "01/04/21", "£200.00", 10),
        Settlement({"£200.00", "£200.00", "£200.00", kNoAverage, "£200.00",
                    "£200.00", "£0.00", "Garden", "£200.00"}),
        Closing("8", "£1,820.50"), IndexHead(), IndexLine(kNoEvidence)}},
      {"one location: the value at risk counts the type's items elsewhere",
       kKitchen, "Location Kitchen", "New for old",
       KitchenClaim({}, {IndexLine(kNoEvidence)})},
      {"indemnity at 10 %: the fridge 3.5 years old, the laptop 17 months",
       {.loss_date = kLoss,
        .scope = ClaimScope::kCover,
        .scope_id = 2,
        .scope_name = "Electrical",
        .basis = Basis::kIndemnity,
        .percent = 10},
       "Insurance type Electrical",
       "Indemnity, 10 % a year",
       {ElectricalHeader(), Fridge("£455.00"),
        // 60,001 x (1,200 - 170) / 1,200 = 51,500.86 pence
        Laptop("£515.01"),
        Settlement({"£970.01", "£970.01", "£1,000.00", kNoAverage, "£970.01",
                    "£970.01", "£50.00", "Electrical", "£920.01"}),
        Closing("2", "£920.01"), IndexHead(), IndexLine(kNoEvidence)}},
      {"indemnity at 0 % is new for old",
       {.loss_date = kLoss,
        .scope = ClaimScope::kCover,
        .scope_id = 2,
        .scope_name = "Electrical",
        .basis = Basis::kIndemnity,
        .percent = 0},
       "Insurance type Electrical",
       "Indemnity, 0 % a year",
       {ElectricalHeader(), Fridge(), Laptop(),
        Settlement({"£1,300.01", "£1,300.01", "£1,000.00", kAverage,
                    "£1,000.00", "£1,000.00", "£50.00", "Electrical",
                    "£950.00"}),
        Closing("2", "£950.00"), IndexHead(), IndexLine(kNoEvidence)}},
      {"indemnity at 100 %: nothing left of a dated item; undated ones keep "
       "their value",
       {.loss_date = kLoss,
        .scope = ClaimScope::kOwner,
        .scope_id = 2,
        .scope_name = "Bob",
        .basis = Basis::kIndemnity,
        .percent = 100,
        .reference = "BOB"},
       "Owner Bob",
       "Indemnity, 100 % a year",
       {ContentsHeader(), Bookcase(), Easel(),
        Settlement({"£370.50", "£370.50", "£5,000.00", kNoAverage, "£370.50",
                    "£370.50", "£100.00", "Contents", "£270.50"}),
        ElectricalHeader(), Laptop("£0.00"),
        Settlement({"£0.00", "£0.00", "£1,000.00", kNoAverage, "£0.00", "£0.00",
                    "£50.00", "Electrical", "£0.00"}),
        BicyclesHeader(),
        Item("Kitchen", "Tandem", "", "Bob", "01/01/22", "£0.00", 9),
        Settlement(NoPolicy("Bicycles", "£0.00", "£0.00")),
        Closing("4", "£270.50"), IndexHead(), IndexLine(kNoEvidence)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = Paged(
        Header(c.request.reference, "15/06/24", c.scope_text, c.basis_text),
        c.blocks);
    std::string got = Run(c.request);
    // Compared as UTF-8 so that a failure prints readable box characters and pound signs.
    EXPECT_EQ(rt::Cp437ToUtf8(got), rt::Cp437ToUtf8(expected));
    // The schedule is printed on 80-column paper: one byte is one column.
    size_t line_start = 0;
    // Runs one step past the last byte, so that text after the final separator is measured as
    // well.
    for (size_t i = 0; i <= got.size(); ++i) {
      if (i < got.size() && got[i] != '\n' && got[i] != '\r' &&
          got[i] != '\f') {
        continue;
      }
      EXPECT_LE(i - line_start, 80u) << got.substr(line_start, i - line_start);
      // Each separator starts a new stretch. In a pair such as "\n\r" the second merely closes an
      // empty one.
      line_start = i + 1;
    }
  }
}

// A damaged record is in no key: the Contents policy and the insurer of
// every policy read as missing. The schedule cannot tell which cover's
// policy was lost, so its foot says what is in doubt.
TEST_F(ClaimScheduleTest, DamagedPolicyAndInsurerRecordsAreNamedAtTheFoot) {
  // The records are damaged only after the household is complete, so the items and insurance types
  // themselves stay readable.
  Household();
  ASSERT_EQ(testing::DamageSlots(data::POLICIES, {1}), "");
  ASSERT_EQ(testing::DamageSlots(data::INSURERS, {1}), "");
  const std::string got = Run(kKitchen);
  EXPECT_NE(got.find("NO POLICY IN FORCE on 15/06/24"), std::string::npos);
  // A policy that is not found is no failure to PolicyShownFor: it returns an empty policy and the
  // schedule carries on. The same goes for an insurer, whose name is then left blank.
  EXPECT_EQ(got.find("P-CONT"), std::string::npos);
  EXPECT_EQ(got.find("Acme Mutual"), std::string::npos);
  const std::string foot =
      "  1 damaged policy record: a cover with NO POLICY IN FORCE may have "
      "one\r\n\r"
      "  1 damaged insurer record: a policy shown without its insurer may "
      "have one\r\n\r" +
      kFooter;
  // Checked first because the subtraction below is unsigned: a shorter report would wrap round to
  // a huge position and substr would throw.
  ASSERT_GE(got.size(), foot.size());
  // Finish prints these lines last, after the evidence index, so only the page footer may follow
  // them.
  EXPECT_EQ(got.substr(got.size() - foot.size()), foot);
  EXPECT_EQ(household::DamagedClaimTerms().size(), 2u);
}

// Holds the last reason reported. Nothing clears it between runs, so the test empties it before
// each one.
std::string g_read_failure;
void KeepReadFailure(const std::string& reason) { g_read_failure = reason; }

// A policy or insurer that cannot be read (the disk failing, not a damaged
// record) ends the schedule as an item that cannot be read ends a report:
// no settlement or closing total, and the reason said; never "NO POLICY IN
// FORCE" for a policy that is there.
TEST_F(ClaimScheduleTest, APolicyOrInsurerThatCannotBeReadEndsTheSchedule) {
  // Added while reads still work, before the failing environment is put in place.
  Household();
  testing::FailingReadEnv env;
  rt::DataFile::SetEnv(&env);
  // The earlier reporter is kept so that it can be put back at the end of the test.
  const ReadFailureReporter old = SetReadFailureReporter(&KeepReadFailure);
  for (const char* file : {"POLICIES.DAT", "INSURERS.DAT"}) {
    SCOPED_TRACE(file);
    for (rt::DataFile* f : data::EveryFile()) {  // nothing read is cached
      ASSERT_TRUE(f->Close().ok());
      ASSERT_TRUE(f->Open().ok());
    }
    g_read_failure.clear();
    env.FailRead(file, 1, 1000);
    const std::string got = Run(kKitchen);
    // Failing is switched off before the checks, so the second run of this pass can read the same
    // file.
    env.FailRead("", 0);
    EXPECT_NE(g_read_failure.find("Input/output error"), std::string::npos)
        << g_read_failure;
    // BeforeItem looks at the failure before it fills the type's header, so that header is never
    // printed with an empty policy in it.
    EXPECT_EQ(got.find("NO POLICY IN FORCE"), std::string::npos) << got;
    // The first item's block would follow the type's header, so stopping there keeps it out as
    // well.
    EXPECT_EQ(got.find("Armchair"), std::string::npos) << got;
    EXPECT_EQ(got.find("Total"), std::string::npos) << got;
    // Read whole, the same schedule shows the policy and its insurer.
    g_read_failure.clear();
    // Run on the same static member as the failed schedule: Start has to clear the stored failure,
    // or this run would stop at its first type too.
    const std::string whole = Run(kKitchen);
    EXPECT_EQ(g_read_failure, "");
    EXPECT_NE(whole.find(kContentsPolicy), std::string::npos) << whole;
    EXPECT_GT(whole.size(), got.size());
  }
  SetReadFailureReporter(old);
  // The environment is a local of this test, so the files must let go of it before it is
  // destroyed.
  rt::DataFile::SetEnv(nullptr);
}

TEST_F(ClaimScheduleTest, AnEmptyHouseholdIsAnEmptySchedule) {
  // With no items no type is ever opened, so there is no settlement to print. The closing block
  // and the index come from Finish and appear all the same.
  ClaimRequest r{.loss_date = D(1, 1, 2000)};
  EXPECT_EQ(
      Run(r),
      Paged(Header("", "01/01/00", "The whole household", "New for old"),
            {Closing("0", "£0.00"), IndexHead(), IndexLine(kNoEvidence)}));
}

// 40 items of one type: the type's header and 14 items on page 1, 16 on
// page 2, the last 10 with the settlement, the closing block and the
// evidence index on page 3.
TEST_F(ClaimScheduleTest, FortyItemsRunOverSeveralPages) {
  AddLocation("Loft", 1);
  AddOwner("Ann", 1);
  AddCover("Contents", 1);
  testing::AddInsurer("Acme Mutual", 1);
  AddPolicy({"P-CONT", 1, 1, 500000, 10000, D(1, 1, 2024), D(31, 12, 2024)});
  std::vector<Block> blocks = {ContentsHeader()};
  int64_t total = 0;
  // Builds the records and the expected blocks side by side, so reference, name and value cannot
  // drift apart.
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    // Two digits make alphabetical and numerical order agree; unpadded, "Box 10" would sort before
    // "Box 2".
    snprintf(name, sizeof name, "Box %02d", i);
    // Values run from £10.01 to £400.01. They stay below a thousand pounds, so the simple pattern
    // below needs no thousands separator.
    AddItem(1, 1, 1, name, 1000 * i + 1, D(1, 1, 2024));
    char value[16];
    snprintf(value, sizeof value, "£%d.%02d", (1000 * i + 1) / 100,
             (1000 * i + 1) % 100);
    blocks.push_back(Item("Loft", name, "", "Ann", "01/01/24", value, i));
    total += 1000 * i + 1;
  }
  // Ties the loop to the amount written by hand below: 1,000 x 820 + 40 = 820,040 pence, or
  // £8,200.40.
  ASSERT_EQ(total, 820040);
  // The whole value at risk is claimed, so average gives 820,040 x 500,000 / 820,040 = 500,000
  // pence, the sum insured itself. Less the excess of 10,000 that is £4,900.00.
  blocks.push_back(
      Settlement({"£8,200.40", "£8,200.40", "£5,000.00", kAverage, "£5,000.00",
                  "£5,000.00", "£100.00", "Contents", "£4,900.00"}));
  blocks.push_back(Closing("40", "£4,900.00"));
  blocks.push_back(IndexHead());
  blocks.push_back(IndexLine(kNoEvidence));
  std::string expected = Paged(
      Header("", "15/06/24", "The whole household", "New for old"), blocks);
  std::string got = Run({.loss_date = kLoss});
  EXPECT_EQ(rt::Cp437ToUtf8(got), rt::Cp437ToUtf8(expected));
  // Counts pages without leaning on the paging done by Paged.
  EXPECT_EQ(std::count(got.begin(), got.end(), '\f'), 3);
}

// Evidence of the items claimed, kept in the evidence store: each item block
// counts its pieces; the index lists those of the items printed only, by
// item reference, a long name cut; the same file on two items is listed
// with each of them.
TEST_F(ClaimScheduleTest, ItemsCountTheirEvidenceAndTheIndexListsIt) {
  Household();
  // Writes a file, hands it to the evidence store for one item and returns the 12 characters of
  // its hash that the index shows.
  auto add = [](uint32_t ref, const std::string& name, data::EvidenceKind kind,
                const std::string& bytes) {
    {
      // The inner block closes the stream, so the bytes are on disk before AddEvidence reads the
      // file.
      std::ofstream out(name, std::ios::binary);
      out << bytes;
    }
    household::EvidencePiece piece;
    // EXPECT and not ASSERT, because the lambda returns a value and ASSERT can only be used where
    // nothing is returned.
    EXPECT_TRUE(
        household::AddEvidence(ref, name, uint8_t(kind), "", &piece).ok())
        << name;
    return piece.sha256.substr(0, 12);
  };
  using data::EvidenceKind;
  // Longer than the 43 columns of the name. The index shows 42 characters and "~" to mark the cut.
  const std::string long_name(50, 'v');
  // Added first but listed last: the index follows the item references and not the order in which
  // the store was filled. Within one item the order of adding counts, so the armchair's photo
  // precedes its valuation.
  const std::string mower = add(10, "mower.pdf", EvidenceKind::kReceipt, "m");
  const std::string photo = add(1, "photo.jpg", EvidenceKind::kPhoto, "p");
  const std::string valued =
      add(1, long_name, EvidenceKind::kValuation, "valuation");
  const std::string fridge = add(6, "fridge.pdf", EvidenceKind::kReceipt, "f");
  // The laptop is in the study, the cooker bought after the loss.
  EXPECT_EQ(add(7, "photo.jpg", EvidenceKind::kPhoto, "p"), photo);
  // The cooker is not held on the date of loss, so Take turns it down and its evidence is never
  // gathered for the index.
  add(3, "cooker.pdf", EvidenceKind::kReceipt, "c");

  // The tandem is left out of the counts and keeps the default of 0, so a printed item without
  // evidence is covered too.
  std::string expected =
      Paged(Header("K", "15/06/24", "Location Kitchen", "New for old"),
            KitchenClaim(
                {.armchair = 2, .fridge = 1, .mower = 1},
                {IndexRow(1, "Photo", "photo.jpg", photo),
                 IndexRow(1, "Valuation", std::string(42, 'v') + "~", valued),
                 IndexRow(6, "Receipt", "fridge.pdf", fridge),
                 IndexRow(10, "Receipt", "mower.pdf", mower)}));
  EXPECT_EQ(rt::Cp437ToUtf8(Run(kKitchen)), rt::Cp437ToUtf8(expected));

  // Evidence that cannot be read is never shown as none.
  ASSERT_TRUE(data::EVIDENCE.Close().ok());
  // Removed so that what is read next can only come from the new run.
  std::filesystem::remove("claim.txt");
  const std::vector<std::string> lines = rt::ReportLines(Run(kKitchen));
  int unknown = 0;
  bool said = false;
  for (const std::string& l : lines) {
    // Two blanks more than the label's own, because the mark is set right in a slot three columns
    // wide.
    if (l.find("Evidence   ?") != std::string::npos) ++unknown;
    // A match at position 0 only, so the sentence must begin its line.
    if (l.rfind("Evidence could not be read (", 0) == 0) said = true;
    // The index is empty in this run as well, so PrintIndex has to test for the failure before it
    // may say that nothing is kept.
    EXPECT_EQ(l.find(kNoEvidence), std::string::npos) << l;
  }
  // One for each of the four Kitchen items: the failure marks the items but does not end the
  // schedule.
  EXPECT_EQ(unknown, 4);
  EXPECT_TRUE(said);
}

// ------------------------------------------------------------ the form

// The claim form filled in with keys, against the same request run
// directly.
TEST_F(ClaimScheduleTest, TheFormAsksForTheRequestAndPrintsItsSchedule) {
  Household();
  // The keys are queued in advance and RPT_CLAIM takes them from the queue, so their order must
  // follow the form's fields: date, scope, name, basis, percentage, reference.
  rt::HeadlessTerminal& term = rt::UseHeadless();
  term.Type("15/06/24");
  term.Push(rt::kEnter);
  term.Type("l");  // small letters do
  term.Push(rt::kEnter);
  term.Type("kitchen");  // the name as keys match it
  term.Push(rt::kEnter);
  term.Type("I");
  term.Push(rt::kEnter);
  term.Type("10");
  term.Push(rt::kEnter);
  term.Type("K-1");
  term.Push(rt::kEnter);
  RPT_CLAIM();
  // Keys left over would mean that the form closed before it had asked for everything.
  EXPECT_TRUE(term.script_empty());
  EXPECT_EQ(G.ACTION, 0);
  const std::string from_form = ReadAll("claim.txt");
  // Without this, a direct run that wrote nothing would be compared with the form's own report and
  // pass.
  std::filesystem::remove("claim.txt");
  const std::string direct = Run({.loss_date = kLoss,
                                  .scope = ClaimScope::kLocation,
                                  .scope_id = 1,
                                  .scope_name = "Kitchen",
                                  .basis = Basis::kIndemnity,
                                  .percent = 10,
                                  .reference = "K-1"});
  EXPECT_EQ(from_form, direct);
  // Two empty reports would be equal too, so this makes sure that something was printed.
  EXPECT_NE(direct.find("Location Kitchen"), std::string::npos);
}

// An empty name opens the scope's browse in pick mode; Enter there picks
// the record under the bar. The accept key then completes the form.
TEST_F(ClaimScheduleTest, TheScopeIsPickedInItsBrowse) {
  Household();
  rt::HeadlessTerminal& term = rt::UseHeadless();
  term.Type("15/06/24");
  term.Push(rt::kEnter);
  term.Type("O");
  // The first Enter leaves the scope, the second is pressed on the empty name and opens the list.
  term.Push({rt::kEnter, rt::kEnter});  // the owners' list opens
  term.Push(rt::kDown);                 // Ann, Bob
  // Enter takes Bob and returns to the form. The accept key ends it there, so basis, percentage
  // and reference keep their first values, which are the defaults of the request below.
  term.Push({rt::kEnter, rt::kAcceptKey});
  RPT_CLAIM();
  EXPECT_TRUE(term.script_empty());
  const std::string from_form = ReadAll("claim.txt");
  std::filesystem::remove("claim.txt");
  EXPECT_EQ(from_form, Run({.loss_date = kLoss,
                            .scope = ClaimScope::kOwner,
                            .scope_id = 2,
                            .scope_name = "Bob"}));
}

// A fresh form shows each number as its picture shows the stored value: a
// depreciation of 0 is "0", and 100 % is taken in full.
TEST_F(ClaimScheduleTest, TheFreshFormShowsItsStoredNumbers) {
  Household();
  rt::HeadlessTerminal& term = rt::UseHeadless();
  bool looked = false;
  // Called when the script runs out. With no keys queued that happens on the form as first drawn,
  // so the screen can be examined before anything is typed.
  term.OnExhausted([&] {
    EXPECT_NE(hinv::testing::DumpScreen().find("Depreciation :   0 % a year"),
              std::string::npos)
        << hinv::testing::DumpScreen();
    // The checks sit in a callback, so the test has to prove that it ran.
    looked = true;
    term.Push(rt::kRejectKey);
  });
  RPT_CLAIM();
  EXPECT_TRUE(looked);
  EXPECT_FALSE(std::filesystem::exists("claim.txt"));

  // Replaces the handler above. From here on running out of keys is an error, and the reject key
  // is pushed so that the form ends instead of waiting for more.
  term.OnExhausted([&] {
    ADD_FAILURE() << "the form wants more keys\n"
                  << hinv::testing::DumpScreen();
    term.Push(rt::kRejectKey);
  });
  term.Type("15/06/24");
  term.Push(rt::kEnter);
  term.Type("H");
  // For the whole household the second Enter passes the empty name without opening a list.
  term.Push({rt::kEnter, rt::kEnter});
  term.Type("I");
  term.Push(rt::kEnter);
  term.Type("100");
  term.Push({rt::kEnter, rt::kAcceptKey});
  // The bell count adds up over the life of the terminal, so only the change across the second
  // form matters.
  const int bells = term.bells();
  RPT_CLAIM();
  EXPECT_TRUE(term.script_empty());
  // No bell means that all three digits of 100 were accepted.
  EXPECT_EQ(term.bells(), bells);
  const std::string from_form = ReadAll("claim.txt");
  std::filesystem::remove("claim.txt");
  EXPECT_EQ(from_form, Run({.loss_date = kLoss,
                            .scope = ClaimScope::kHousehold,
                            .basis = Basis::kIndemnity,
                            .percent = 100}));
}

// Values the form cannot take keep input on their field; the reject key
// then leaves without printing anything.
TEST_F(ClaimScheduleTest, TheFormRefusesBadValuesAndTheRejectKeyPrintsNothing) {
  Household();
  rt::HeadlessTerminal& term = rt::UseHeadless();
  term.Type("31/02/24");  // no such day: the bell, input stays
  term.Push(rt::kEnter);
  // Typed into the same field, which kept the input after refusing the impossible date.
  term.Type("15/06/24");
  term.Push(rt::kEnter);
  term.Type("X");  // no such scope
  term.Push(rt::kEnter);
  term.Type("H");
  term.Push({rt::kEnter, rt::kEnter});
  term.Type("I");
  term.Push(rt::kEnter);
  // Above the limit of 100, so Enter is refused and the reject key is pressed while still on this
  // field.
  term.Type("120");
  term.Push(rt::kEnter);
  term.Push(rt::kRejectKey);
  RPT_CLAIM();
  EXPECT_TRUE(term.script_empty());
  // At least one bell for each refused value: the date, the scope and the percentage.
  EXPECT_GE(term.bells(), 3);
  EXPECT_EQ(G.ACTION, 0);
  EXPECT_FALSE(std::filesystem::exists("claim.txt"));
}

// ------------------------------------------------------------ arithmetic

TEST(ClaimArithmeticTest, HeldOnTheDateOfLoss) {
  // Both ends are inclusive: an item acquired or disposed of on the day itself is held. Each date
  // is tested alone, so an item without an acquisition date is still left out once it was disposed
  // of earlier.
  const int32_t day = kLoss;
  struct Case {
    int32_t acquired, disposed;
    bool held;
  } cases[] = {
      {0, 0, true},
      {day, 0, true},
      {day + 1, 0, false},
      {day - 9, day, true},
      {day - 9, day - 1, false},
      {0, day - 1, false},
      {day - 9, day + 5, true},
  };
  for (const Case& c : cases) {
    // On a failure the dates are shown as days from the loss; a date of 0 then appears as a large
    // negative number.
    EXPECT_EQ(household::HeldOn(c.acquired, c.disposed, day), c.held)
        << c.acquired - day << " " << c.disposed - day;
  }
}

TEST(ClaimArithmeticTest, IndemnityValues) {
  // Depreciation goes by completed months: value x (1,200 - months x percent) / 1,200, rounded
  // half up. From 15/12/2020 there are 42 months, giving 100,000 x 780 / 1,200 = 65,000. One day
  // later only 41 are complete, giving 65,833. Where months x percent exceeds 1,200 the result
  // stays at 0.
  struct Case {
    int64_t value;
    int32_t acquired;
    Basis basis;
    int percent;
    int64_t claimed;
  } cases[] = {
      {100000, D(15, 12, 2020), Basis::kNewForOld, 10, 100000},
      {100000, D(15, 12, 2020), Basis::kIndemnity, 0, 100000},
      {100000, D(15, 12, 2020), Basis::kIndemnity, 10, 65000},  // 3.5 years
      {100000, D(16, 12, 2020), Basis::kIndemnity, 10, 65833},  // 41 months
      {100000, D(15, 6, 2023), Basis::kIndemnity, 100, 0},
      {100000, D(15, 12, 2023), Basis::kIndemnity, 100, 50000},
      {100000, D(15, 6, 2000), Basis::kIndemnity, 100, 0},  // never below 0
      {100000, 0, Basis::kIndemnity, 50, 100000},           // no date
      {100000, kLoss, Basis::kIndemnity, 100, 100000},
      {99, D(15, 5, 2024), Basis::kIndemnity, 10, 98},           // 98.175
      {3, D(15, 6, 2022), Basis::kIndemnity, 25, 2},             // 1.5: half up
      {9999999, D(15, 6, 2014), Basis::kIndemnity, 1, 8999999},  // 8,999,999.1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        household::ClaimValue(c.value, c.acquired, kLoss, c.basis, c.percent),
        c.claimed)
        << c.value << " " << c.percent << " %";
  }
}

TEST(ClaimArithmeticTest, SettlementSteps) {
  using household::Cover;
  // The steps in order: average if the value at risk exceeds the sum insured, then the cap at the
  // sum insured, then the excess, with nothing below 0. The cover is given as in force, sum
  // insured, excess. In the last case claim x sum insured is about 10 to the power 26, far beyond
  // 64 bits, so the product needs a wider type or another way of dividing.
  struct Case {
    int64_t claimed, at_risk;
    Cover cover;
    bool average;
    int64_t averaged, capped, payable;
  } cases[] = {
      {1000, 2000, {true, 5000, 100}, false, 1000, 1000, 900},  // below
      {1000, 5000, {true, 5000, 100}, false, 1000, 1000, 900},  // equal
      {1000, 10000, {true, 5000, 100}, true, 500, 500, 400},    // above
      {1001, 1000000, {true, 500000, 0}, true, 501, 501, 501},  // 500.5
      {1001, 1000001, {true, 500000, 0}, true, 500, 500, 500},  // 500.4998
      {300, 300, {true, 2000, 500}, false, 300, 300, 0},        // excess above
      {450, 450, {false, 0, 0}, false, 450, 450, 0},            // no policy
      // a million items at the largest value: no overflow
      {999999900000000,
       999999900000000,
       {true, 99999999999, 0},
       true,
       99999999999,
       99999999999,
       99999999999},
  };
  for (const Case& c : cases) {
    household::Settlement s = household::Settle(c.claimed, c.at_risk, c.cover);
    SCOPED_TRACE(std::to_string(c.claimed) + " of " +
                 std::to_string(c.at_risk));
    EXPECT_EQ(s.average, c.average);
    EXPECT_EQ(s.averaged, c.averaged);
    EXPECT_EQ(s.capped, c.capped);
    EXPECT_EQ(s.payable, c.payable);
  }
}

// The item block's reference and evidence count, each in its slot of line
// 2: right up to the widths, "#" beyond them, "?" for evidence unread.
TEST(ClaimItemBlockTest, ReferenceAndEvidenceTexts) {
  // The reference has room for 7 digits and the count for 3, so the rows sit on either side of
  // both limits. A reference of 0 leaves its slot blank, while a count of 0 is printed.
  struct Case {
    uint32_t ref;
    int count;
    const char* ref_text;
    const char* count_text;
  } cases[] = {
      {0, 0, "", "Evidence   0"},
      {7, 3, "Ref 7", "Evidence   3"},
      {9999999, 999, "Ref 9999999", "Evidence 999"},
      {10000000, 1000, "Ref #######", "Evidence ###"},
      {4294967295u, -1, "Ref #######", "Evidence   ?"},
  };
  // The item block belongs to the Full Inventory, so it is built from that report's row.
  // AddItemSlots then adds the two slots and notes their numbers in the images, which must happen
  // before they can be filled.
  ReportImages run = BuildImages(kFullInventory);
  ClaimImages im = BuildClaimImages(kClaimSchedule);
  AddItemSlots(&im, &run.item);
  for (const Case& c : cases) {
    // A longer text first: each slot is filled out with blanks.
    FillItemEvidence(&im, &run.item, 12345678, 12345);
    FillItemEvidence(&im, &run.item, c.ref, c.count);
    // "Ref " and 7 digits make the 11 columns. Comparing the padded slot shows that nothing of the
    // longer text before it remains.
    EXPECT_EQ(run.item.Get(im.item_ref), Line({{1, c.ref_text}}, 11)) << c.ref;
    EXPECT_EQ(run.item.Get(im.item_evidence), c.count_text) << c.count;
  }
}

}  // namespace
}  // namespace hinv::rpt
