/*
 * Builds the fixed-column box text of the reports: rules and column lines share dividers at 28 and
 * 65, so stacked lines align.
 */
#include "reports/report_sections.h"

namespace hinv::rpt {

std::string Rule(char left, char fill, char at28, char at65, char right) {
  Line l;
  // Dividers go in after the fill, which would overwrite them.
  l.At(1, left).Fill(2, 79, fill).At(65, at65).At(80, right);
  if (at28) l.At(28, at28);
  return l.str();
}

Line Columns() {
  Line l;
  l.At(1, kDoubleV).At(28, kSingleV).At(65, kSingleV).At(80, kDoubleV);
  return l;
}

Line FigureColumns() {
  Line l;
  l.At(1, kDoubleV).At(65, kSingleV).At(80, kDoubleV);
  return l;
}

std::string HeadingBox(const ReportDef& def) {
  // A heading starting at column 11 has 17 places before the divider at 28; a longer one
  // overwrites it.
  return JoinLines({
      Rule(kTopLeft, kDoubleH, kDownT, kDownT, kTopRight),
      Columns()
          .At(def.heading1_col, def.heading1)
          .At(45, "Item")
          .At(67, "Serial Number")
          .str(),
      Columns()
          .At(def.heading2_col, def.heading2)
          .At(39, "Acquisition date")
          .At(69, "Value")
          .str(),
      Rule(kLeftT, kDoubleH, kCrossDS, kCrossDS, kRightT),
  });
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    // An empty list never gets here and gives an empty string, without the closing bytes.
    out += i + 1 < lines.size() ? "\n\r" : "\r\n\r";
  }
  return out;
}

}  // namespace hinv::rpt
