/*
 * Turns scaled integers into text of a fixed width and typed text back into integers, as a Picture
 * directs. Numbers and money share one path: Split takes the layout apart, FormatLayout fills its
 * positions from the right, and ParseAmount reads digits back to the same scale. Dates and times
 * are passed on to the functions of values.h. A formatting helper reports a value that does not
 * fit by an empty string, which Format turns into a row of '#'. Accepts looks at one character
 * alone; whether the whole text makes sense is decided by Parse.
 */
#include "runtime/base/picture.h"

#include <algorithm>

#include "runtime/base/values.h"

namespace hinv::rt {
namespace {

// The pound sign as one code page 437 byte, so it takes one position of a width.
constexpr char kPound = '\x9C';

// A number layout taken apart: "###,##0.00-" has the integer positions
// "###,##0", 2 decimals and a sign position.
struct Layout {
  std::string int_part;
  int decimals = 0;
  bool sign_position = false;
  int int_digits = 0;  // digit positions before the point
};

// A '9' in a layout is a digit always shown, the same as '0'; it is read as
// '0' so that no digit of a layout is ever shown as a literal.
Layout Split(std::string_view given) {
  std::string layout(given);
  std::replace(layout.begin(), layout.end(), '9', '0');
  Layout l;
  // The sign goes before the cut at the point: in "##0-" it would otherwise stay in int_part and
  // be shown as a literal.
  if (!layout.empty() && layout.back() == '-') {
    l.sign_position = true;
    layout.pop_back();
  }
  const size_t point = layout.find('.');
  l.int_part = layout.substr(0, point);
  if (point != std::string::npos) {
    for (char c : layout.substr(point + 1)) {
      if (c == '#' || c == '0') ++l.decimals;
    }
  }
  for (char c : l.int_part) {
    if (c == '#' || c == '0') ++l.int_digits;
  }
  return l;
}

// The layout of a money picture: int_digits positions, commas between every
// group of three or only before the last three, and two decimals.
std::string MoneyLayout(int int_digits, bool all_commas) {
  std::string layout;
  for (int i = int_digits; i >= 1; --i) {
    layout += i == 1 ? '0' : '#';
    // i counts the position from the right. Seven digits give "#,###,##0" with all commas, and
    // "####,##0" with the one at i == 4 alone.
    if (i > 1 && (i - 1) % 3 == 0 && (all_commas || i == 4)) layout += ',';
  }
  return layout + ".00";
}

// n must not pass 19, as 10^19 is the largest power of ten that a uint64_t holds.
uint64_t Pow10(int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Formats value through a layout into width characters, with prefix (the
// pound sign) directly before the first digit; empty when it does not fit.
std::string FormatLayout(const Layout& l, int width, std::string_view prefix,
                         int64_t value) {
  const bool negative = value < 0;
  // Negating as unsigned gives the right magnitude even for the lowest int64_t, where -value would
  // overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value)
                                      : static_cast<uint64_t>(value);
  const uint64_t scale = Pow10(l.decimals);
  // A zero integer part gives no digits, so '#' positions stay blank and a '0' position supplies
  // the zero: 5 through "##0.00" is "  0.05".
  const std::string digits =
      magnitude / scale == 0 ? "" : std::to_string(magnitude / scale);

  // Integer positions, right to left; a comma shows only when a digit will
  // stand on its left.
  std::string int_text(l.int_part.size(), ' ');
  size_t placed = 0;
  for (int i = static_cast<int>(l.int_part.size()) - 1; i >= 0; --i) {
    const char c = l.int_part[i];
    if (c == '#' || c == '0') {
      if (placed < digits.size()) {
        int_text[i] = digits[digits.size() - 1 - placed++];
      } else if (c == '0') {
        int_text[i] = '0';
      }
    } else if (c == ',') {
      // A '0' position further left will show a digit even when the value has run out, so the
      // comma is needed: "0,000" shows 5 as "0,005".
      const bool zero_left = l.int_part.find('0') < static_cast<size_t>(i);
      if (placed < digits.size() || zero_left) int_text[i] = ',';
    } else {
      int_text[i] = c;
    }
  }
  // Digits left over mean that the value has more of them than the layout has positions.
  if (placed < digits.size()) return "";

  std::string out = int_text;
  if (l.decimals > 0) {
    std::string frac = std::to_string(magnitude % scale);
    out += '.';
    // The remainder is below scale, so it has no more than l.decimals digits and the subtraction
    // cannot wrap. A remainder of 5 becomes "05".
    out.append(static_cast<size_t>(l.decimals) - frac.size(), '0');
    out += frac;
  }
  if (l.sign_position) out += negative ? '-' : ' ';
  if (static_cast<int>(out.size()) > width) return "";
  out = std::string(static_cast<size_t>(width) - out.size(), ' ') + out;

  std::string lead(prefix);
  // The minus stands outside the pound sign: "-£5.00".
  if (negative && !l.sign_position) lead = "-" + lead;
  if (!lead.empty()) {
    const size_t first = out.find_first_not_of(' ');
    // The lead overwrites blanks before the first digit, so there must be enough of them.
    // -99999999 in "###,##0.00" fills all ten positions and does not fit.
    if (first == std::string::npos || first < lead.size()) return "";
    for (size_t i = 0; i < lead.size(); ++i) {
      out[first - lead.size() + i] = lead[i];
    }
  }
  return out;
}

// Empty text passes, which lets "150." be read as 150.00.
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Parses [digits and commas][.decimals] into a scaled integer.
bool ParseAmount(std::string_view s, int max_int_digits, int decimals,
                 int64_t* value) {
  const size_t point = s.find('.');
  std::string_view int_part = s.substr(0, point);
  std::string_view frac_part =
      point == std::string_view::npos ? "" : s.substr(point + 1);
  if (point != std::string_view::npos && decimals == 0) return false;
  if (static_cast<int>(frac_part.size()) > decimals || !AllDigits(frac_part)) {
    return false;
  }
  std::string digits;
  for (char c : int_part) {
    if (c == ',') continue;
    if (c < '0' || c > '9') return false;
    digits += c;
  }
  // Refuses a lone point, and a pound sign with nothing after it.
  if (digits.empty() && frac_part.empty()) return false;
  const size_t first = digits.find_first_not_of('0');
  // Leading zeros do not count against the limit: "0099999" has five digits.
  digits = first == std::string::npos ? "" : digits.substr(first);
  if (static_cast<int>(digits.size()) > max_int_digits || digits.size() > 15) {
    return false;
  }
  int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  std::string frac(frac_part);
  // Missing decimals are filled on the right, so ".5" is 50 pence and not 5.
  frac.resize(static_cast<size_t>(decimals), '0');
  int64_t f = 0;
  for (char c : frac) f = f * 10 + (c - '0');
  *value = v * static_cast<int64_t>(Pow10(decimals)) + f;
  return true;
}

}  // namespace

Picture Picture::Text(int width) {
  Picture p;
  p.kind = PictureKind::kText;
  p.width = width;
  return p;
}

Picture Picture::Number(std::string layout) {
  Picture p;
  p.kind = PictureKind::kNumber;
  // Must be read before the move in the next line empties layout.
  p.width = static_cast<int>(layout.size());
  p.layout = std::move(layout);
  return p;
}

Picture Picture::Money(int width, int int_digits, bool all_commas) {
  Picture p;
  p.kind = PictureKind::kMoney;
  p.width = width;
  p.int_digits = int_digits;
  p.all_commas = all_commas;
  // The layout leaves out the pound sign, so width needs room for it: five digits make
  // "##,##0.00", nine characters, and a width of 10 fits the sign.
  p.layout = MoneyLayout(int_digits, all_commas);
  return p;
}

Picture Picture::Date() {
  Picture p;
  p.kind = PictureKind::kDate;
  p.width = 8;
  return p;
}

Picture Picture::Time() {
  Picture p;
  p.kind = PictureKind::kTime;
  p.width = 8;
  return p;
}

int Picture::decimals() const {
  switch (kind) {
    case PictureKind::kNumber:
      return Split(layout).decimals;
    case PictureKind::kMoney:
      return 2;
    default:
      return 0;
  }
}

std::string Format(const Picture& pic, int64_t value) {
  std::string out;
  switch (pic.kind) {
    case PictureKind::kNumber:
      out = FormatLayout(Split(pic.layout), pic.width, "", value);
      break;
    case PictureKind::kMoney: {
      // The fields are public, so a money picture can be filled in without Money() and have no
      // layout yet.
      const std::string layout =
          pic.layout.empty() ? MoneyLayout(pic.int_digits, pic.all_commas)
                             : pic.layout;
      out =
          FormatLayout(Split(layout), pic.width, std::string(1, kPound), value);
      break;
    }
    case PictureKind::kDate:
      out = FormatDate(static_cast<int32_t>(value));
      break;
    case PictureKind::kTime:
      out = FormatTime(static_cast<int32_t>(value));
      break;
    case PictureKind::kText:
      out = std::to_string(value);
      break;
  }
  // A blank date is eight spaces, not an empty string, so it is not mistaken for a value that does
  // not fit.
  if (static_cast<int>(out.size()) > pic.width || out.empty()) {
    return std::string(static_cast<size_t>(pic.width), '#');
  }
  out.insert(0, static_cast<size_t>(pic.width) - out.size(), ' ');
  return out;
}

// When the answer is false, *value keeps what it held: it is written after the text has passed its
// checks.
bool Parse(const Picture& pic, std::string_view text, int64_t* value) {
  std::string_view s = TrimBlanks(text);
  if (s.empty()) {
    *value = 0;
    return true;
  }
  switch (pic.kind) {
    case PictureKind::kMoney:
      if (s.front() == kPound) s = TrimBlanks(s.substr(1));
      return ParseAmount(s, pic.int_digits, 2, value);
    case PictureKind::kNumber: {
      const Layout l = Split(pic.layout);
      bool negative = false;
      // The minus may be typed at either end. Just one is removed, so "-5-" still holds a '-' and
      // ParseAmount refuses it.
      if (l.sign_position && (s.front() == '-' || s.back() == '-')) {
        negative = true;
        s = TrimBlanks(s.front() == '-' ? s.substr(1)
                                        : s.substr(0, s.size() - 1));
      }
      if (!ParseAmount(s, l.int_digits, l.decimals, value)) return false;
      if (negative) *value = -*value;
      return true;
    }
    case PictureKind::kDate: {
      int32_t day;
      if (!ParseDate(s, &day)) return false;
      *value = day;
      return true;
    }
    case PictureKind::kTime: {
      int32_t t;
      if (!ParseTime(s, &t)) return false;
      *value = t;
      return true;
    }
    case PictureKind::kText: {
      const bool negative = s.front() == '-';
      if (negative) s.remove_prefix(1);
      // Eighteen digits stay below 10^18, which an int64_t holds, so the loop cannot overflow.
      if (s.empty() || s.size() > 18 || !AllDigits(s)) return false;
      int64_t v = 0;
      for (char c : s) v = v * 10 + (c - '0');
      *value = negative ? -v : v;
      return true;
    }
  }
  return false;
}

bool Accepts(const Picture& pic, char c) {
  // Compared as unsigned, because a char of 0x80 or more may be negative and would fail the >=
  // 0x20 test.
  const auto b = static_cast<uint8_t>(c);
  const bool digit = c >= '0' && c <= '9';
  switch (pic.kind) {
    case PictureKind::kText:
      return b >= 0x20 && b != 0x7F;
    case PictureKind::kNumber: {
      const Layout l = Split(pic.layout);
      return digit || c == ' ' || c == ',' || (c == '.' && l.decimals > 0) ||
             (c == '-' && l.sign_position);
    }
    case PictureKind::kMoney:
      return digit || c == ' ' || c == ',' || c == '.' || c == kPound;
    case PictureKind::kDate:
      return digit || c == ' ' || c == '/';
    case PictureKind::kTime:
      return digit || c == ' ' || c == ':';
  }
  return false;
}

}  // namespace hinv::rt
