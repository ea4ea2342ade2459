// Pictures: how a value is shown in and typed into a slot or field.
#ifndef HINV_RUNTIME_BASE_PICTURE_H_
#define HINV_RUNTIME_BASE_PICTURE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace hinv::rt {

enum class PictureKind {
  kText,    // width characters of text
  kNumber,  // a number layout such as "###,##0.00" or "#,###,##0"
  kMoney,   // pound sign directly before the first digit, commas, 2 decimals
  kDate,    // dd/mm/yy, 8 characters; day numbers, 0 blank
  kTime,    // hh:mm:ss, 8 characters; hundredths since midnight
};

struct Picture {
  PictureKind kind = PictureKind::kText;
  int width = 0;
  // kNumber: the layout; '#' a digit shown when significant, '0' (or '9') a
  // digit always shown, ',' shown only between significant digits, '.' the
  // point, a trailing '-' a sign position ("-" when negative, else a blank;
  // without it a negative value shows "-" before its first digit). kMoney: the
  // layout made from int_digits and all_commas.
  std::string layout;
  // kMoney: the most integer digits typed or shown.
  int int_digits = 0;
  // kMoney: thousands commas between every group (else only before the last
  // three digits, as in "£9999,999.99").
  bool all_commas = true;

  static Picture Text(int width);
  static Picture Number(std::string layout);  // width = layout length
  static Picture Money(int width, int int_digits, bool all_commas = true);
  static Picture Date();
  static Picture Time();

  // Decimals of a number layout or money (values are scaled integers).
  int decimals() const;
};

// Formats an integer value (pence, day number, hundredths, a count) through
// a picture, right-aligned in its width; a value too wide fills it with '#'.
std::string Format(const Picture& pic, int64_t value);
// Parses typed text; false when the picture does not take it (an impossible
// date, too many digits, a stray character). Blank text is 0.
bool Parse(const Picture& pic, std::string_view text, int64_t* value);
// Whether a typed character can stand in a field of this picture.
bool Accepts(const Picture& pic, char c);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_PICTURE_H_
