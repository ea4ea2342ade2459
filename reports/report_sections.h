// The section builders every report of the family shares: a line of text
// set at columns, the box rules and column lines, the item box's headings,
// and the family's line endings. The five listings and the Claim Schedule
// build their sections from these, each configured by its ReportDef row.
#ifndef HINV_REPORTS_REPORT_SECTIONS_H_
#define HINV_REPORTS_REPORT_SECTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "reports/report_run.h"

namespace hinv::rpt {

// Box characters, code page 437.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8',
               kBottomRight = '\xBC', kDoubleH = '\xCD', kDoubleV = '\xBA',
               kSingleV = '\xB3', kSingleH = '\xC4', kDownT = '\xD1',
               kCrossDS = '\xD8', kUpT = '\xCF', kLeftT = '\xCC',
               kRightT = '\xB9', kLeftTS = '\xC7', kRightTS = '\xB6',
               kCross = '\xC5';

constexpr int kReportWidth = 80;

// One line of text, blank to begin with; columns count from 1.
class Line {
 public:
  explicit Line(int width = kReportWidth) : text_(width, ' ') {}
  Line& At(int col, std::string_view text) {
    text_.replace(col - 1, text.size(), text);
    return *this;
  }
  Line& At(int col, char c) {
    text_[col - 1] = c;
    return *this;
  }
  Line& Fill(int from, int to, char c) {
    for (int col = from; col <= to; ++col) text_[col - 1] = c;
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// A rule across the box: left, fill, the characters at 28 and 65, right.
// A zero at 28 means the rule runs through.
std::string Rule(char left, char fill, char at28, char at65, char right);

// A line of the item box's three columns, and one of a figure box (a label
// and an amount: the divider at 65 only).
Line Columns();
Line FigureColumns();

// The item box's top, its two heading lines from the row, and the rule
// under them, joined in the family's byte order.
std::string HeadingBox(const ReportDef& def);

// Lines joined in the family's byte order: LF, CR between two lines; CR,
// LF, CR after the last.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace hinv::rpt

#endif  // HINV_REPORTS_REPORT_SECTIONS_H_
