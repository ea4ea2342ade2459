/*
 * Turns stored values into exchange text and back: pence, day numbers, hundredths of a second and
 * code page 437 fields. The number writers fill small stack buffers digit by digit, and dates and
 * times too wide for them go through snprintf instead. The number parsers trim, check the shape
 * with Digits, convert, and store the result only when the whole text has passed, so a refused
 * value leaves the caller's variable as it was.
 */
#include "exchange/formats.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/base/values.h"

namespace hinv::exchange {

namespace {

// Empty is not a number, so ".5" and "7." both fail in ParseMoney.
bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Does not check for overflow: s must be digits only, and callers pass at most four.
int Number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// Bytes 0x20 to 0x7E are the same characters in code page 437 and in
// UTF-8; most exchanged text is nothing else and needs no table.
bool PlainAscii(std::string_view s) {
  // Bytes above 0x7F fail either way: they are negative where char is signed and above 0x7E where
  // it is not.
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Writes n as `width` digits, zero filled, at *at.
char* Digits(char* at, uint64_t n, int width) {
  // Fills from the right, so digits beyond width are lost; callers check the range first.
  for (int i = width - 1; i >= 0; --i, n /= 10) at[i] = char('0' + n % 10);
  return at + width;
}

bool Formulaic(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

std::string MoneyText(int64_t pence) {
  // Negated as unsigned, because INT64_MIN has no positive int64_t.
  uint64_t mag = pence < 0 ? 0 - uint64_t(pence) : uint64_t(pence);
  char buf[32];
  char* end = buf + sizeof buf;
  char* at = end;
  *--at = char('0' + mag % 10);
  *--at = char('0' + mag / 10 % 10);
  *--at = '.';
  uint64_t whole = mag / 100;
  // Runs at least once, so 5 pence gives "0.05" and not ".05".
  do *--at = char('0' + whole % 10);
  while ((whole /= 10) != 0);
  if (pence < 0) *--at = '-';
  return std::string(at, end);
}

bool ParseMoney(std::string_view text, int64_t* pence) {
  std::string t = rt::Trim(text);
  if (t.empty()) {
    *pence = 0;
    return true;
  }
  std::string_view s = t;
  size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view cents =
      point == std::string_view::npos ? "" : s.substr(point + 1);
  // Fifteen digits times 100 stay below 10^17, well inside int64_t.
  if (!Digits(whole) || whole.size() > 15) return false;
  if (point != std::string_view::npos && (!Digits(cents) || cents.size() > 2))
    return false;
  int64_t v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  // A single decimal is tenths: "45.5" gives 5 * 10, so 4550 pence.
  int64_t c = cents.empty() ? 0 : Number(cents) * (cents.size() == 1 ? 10 : 1);
  *pence = v * 100 + c;
  return true;
}

std::string DateText(int32_t day) {
  if (day == 0) return "";
  rt::Ymd d = rt::DateOf(day);
  // The fixed columns have no room for a sign or an extra digit.
  if (d.year < 0 || d.year > 9999 || d.month < 0 || d.month > 99 || d.day < 0 ||
      d.day > 99) {
    char odd[48];
    std::snprintf(odd, sizeof odd, "%04d-%02d-%02d", d.year, d.month, d.day);
    return odd;
  }
  char buf[10];
  char* at = Digits(buf, uint64_t(d.year), 4);
  *at++ = '-';
  at = Digits(at, uint64_t(d.month), 2);
  *at++ = '-';
  Digits(at, uint64_t(d.day), 2);
  return std::string(buf, sizeof buf);
}

bool ParseIsoDate(std::string_view text, int32_t* day) {
  std::string t = rt::Trim(text);
  std::string_view s = t;
  if (s.empty()) {
    *day = 0;
    return true;
  }
  if (s.size() > 10 && (s[10] == 'T' || s[10] == ' ')) s = s.substr(0, 10);
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !Digits(s.substr(0, 4)) ||
      !Digits(s.substr(5, 2)) || !Digits(s.substr(8, 2)))
    return false;
  int y = Number(s.substr(0, 4)), m = Number(s.substr(5, 2)),
      d = Number(s.substr(8, 2));
  // The month is tested before DaysInMonth is asked about it.
  if (y < 1900 || y > 2099 || m < 1 || m > 12 || d < 1 ||
      d > rt::DaysInMonth(m, y))
    return false;
  *day = rt::DayNumber(d, m, y);
  return true;
}

std::string TimeText(int32_t hundredths) {
  // 36,000,000 hundredths are 100 hours, the first value whose hours need three digits.
  if (hundredths < 0 || hundredths >= 100 * 100 * 3600) {
    char odd[48];
    int32_t secs = hundredths / 100;
    int n = std::snprintf(odd, sizeof odd, "%02d:%02d:%02d", secs / 3600,
                          secs / 60 % 60, secs % 60);
    if (hundredths % 100 != 0)
      std::snprintf(odd + n, sizeof odd - size_t(n), ".%02d", hundredths % 100);
    return odd;
  }
  const uint64_t secs = uint64_t(hundredths / 100);
  // Exactly "HH:MM:SS.cc", with no terminator; the string is built from the two pointers.
  char buf[11];
  char* at = Digits(buf, secs / 3600, 2);
  *at++ = ':';
  at = Digits(at, secs / 60 % 60, 2);
  *at++ = ':';
  at = Digits(at, secs % 60, 2);
  if (hundredths % 100 != 0) {
    *at++ = '.';
    at = Digits(at, uint64_t(hundredths % 100), 2);
  }
  return std::string(buf, at);
}

bool ParseIsoTime(std::string_view text, int32_t* hundredths) {
  std::string t = rt::Trim(text);
  std::string_view s = t;
  if (s.empty()) {
    *hundredths = 0;
    return true;
  }
  // The length is tested first, so the indexing stays inside s.
  if ((s.size() != 8 && s.size() != 11) || s[2] != ':' || s[5] != ':' ||
      !Digits(s.substr(0, 2)) || !Digits(s.substr(3, 2)) ||
      !Digits(s.substr(6, 2)))
    return false;
  int cc = 0;
  if (s.size() == 11) {
    if (s[8] != '.' || !Digits(s.substr(9, 2))) return false;
    cc = Number(s.substr(9, 2));
  }
  int h = Number(s.substr(0, 2)), m = Number(s.substr(3, 2)),
      sec = Number(s.substr(6, 2));
  if (h > 23 || m > 59 || sec > 59) return false;
  *hundredths = ((h * 60 + m) * 60 + sec) * 100 + cc;
  return true;
}

std::string FieldText(std::string_view cp437) {
  size_t end = cp437.find_last_not_of(' ');
  // An all-blank field finds no last character and becomes empty.
  cp437 = cp437.substr(0, end == std::string_view::npos ? 0 : end + 1);
  if (PlainAscii(cp437)) return std::string(cp437);
  return rt::Cp437ToUtf8(rt::TrimRight(cp437));
}

bool StoredText(std::string_view utf8, std::string* cp437) {
  if (PlainAscii(utf8)) {
    cp437->assign(utf8);
    return true;
  }
  return rt::Utf8ToCp437(utf8, cp437);
}

// A leading "'" is doubled, so that taking one off restores the text: "'=x" becomes "''=x".
std::string GuardFormula(std::string text) {
  if (!text.empty() && (Formulaic(text[0]) || text[0] == '\''))
    text.insert(text.begin(), '\'');
  return text;
}

std::string UnguardFormula(std::string text) {
  if (Unguarded(text).size() != text.size()) text.erase(text.begin());
  return text;
}

// The view points into the caller's characters, which must outlive it.
std::string_view Unguarded(std::string_view text) {
  if (text.size() >= 2 && text[0] == '\'' &&
      (Formulaic(text[1]) || text[1] == '\''))
    text.remove_prefix(1);
  return text;
}

}  // namespace hinv::exchange
