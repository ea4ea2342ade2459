/*
 * Provides the basic values of the runtime: dates as day numbers, times as hundredths, fixed-width
 * text, code page 437, random numbers and free memory. Calendar work rests on DaysFromCivil and
 * its inverse CivilFromDays, shifted by kEpoch; the date functions build on that pair. Today and
 * Clock read the system time through LocalNow unless SetFakeClock has set a day, and ParseDate
 * depends on Today for two-digit years. Character conversion goes through tables built once from
 * kCp437. The fake clock, the cached minute and the memory figures are plain statics without a
 * lock.
 */
#include "runtime/base/values.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <unordered_map>
#include <vector>

namespace hinv::rt {
namespace {

// ---- Calendar -------------------------------------------------------------

constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division cuts toward zero; this rounds down, so that dates before an epoch fall in the
  // right period: FloorDiv(-1, 7) is -1, where -1 / 7 is 0.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1 Jan 1970 of a proleptic Gregorian date with month 1..12.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count with the year before, which puts the leap day at the very end of
  // the counted year.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of a year that starts on 1 March. Months from March run 31, 30, 31, 30, 31, which is 153
  // days for five: 1 April gives (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days, and 719468 is the distance from 1 March of year 0 to 1
  // January 1970.
  return era * 146097 + doe - 719468;
}

Ymd CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing, so that the last day of a leap year stays in its
  // year: day 1460 gives 1459 / 365 = 3, not 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March = 0, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Ymd{static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// Day numbers count from Sunday 24 Dec 1899 = 0, so Sunday 31 Dec 1899 is 7,
// Monday 1 Jan 1900 is 8 and every date from 1900 on is at least 8.
constexpr int64_t kEpoch = DaysFromCivil(1899, 12, 24);

// This is also the switch: 0 means the real clock, so a fake time needs a day other than 0.
int32_t fake_day = 0;
int32_t fake_hundredths = 0;

// The local time now. Time zones change their offset only at whole
// minutes, so the broken-down time is worked out once a minute and the
// seconds are added to it: a report reads the clock for every item.
bool LocalNow(struct tm* tm, long* nanos) {
  // Calls share this cache without a lock, so they must not run at the same time on different
  // threads.
  static time_t cached_second = -1;
  static struct tm cached;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  *nanos = ts.tv_nsec;
  // The time is worked out anew on the first call, in a new minute, and when the clock has been
  // set back.
  if (cached_second < 0 || ts.tv_sec / 60 != cached_second / 60 ||
      ts.tv_sec < cached_second) {
    if (localtime_r(&ts.tv_sec, &cached) == nullptr) {
      // Marks the cache as unusable, so that the next call tries again.
      cached_second = -1;
      return false;
    }
    cached_second = ts.tv_sec;
  }
  *tm = cached;
  // Both times lie in the same minute, so the sum needs no carry: cached at second 10 and read 15
  // seconds later, it is 25.
  tm->tm_sec += static_cast<int>(ts.tv_sec - cached_second);
  return true;
}

bool AllDigits(std::string_view s) {
  // Empty text is refused here, so a date with a missing part such as "1//24" fails.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Has no overflow check; the parsers limit a part to four digits before they use the result.
int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Splits on sep; each part trimmed of blanks.
std::vector<std::string_view> SplitTrimmed(std::string_view s, char sep) {
  // The parts point into s and are valid as long as its text is.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = s.find(sep, start);
    std::string_view part =
        s.substr(start, end == std::string_view::npos ? s.npos : end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // An empty part is kept, so the number of parts is one more than the number of separators:
    // "1/2/" has three.
    parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

// ---- Code page 437 --------------------------------------------------------

// The Unicode character of each code page 437 byte; 0x01-0x1F and 0x7F are
// the display glyphs, so every byte draws as something.
constexpr std::array<char32_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x20,   0x21,   0x22,   0x23,   0x24,   0x25,   0x26,   0x27,    // 20
    0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,    // 28
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,    // 30
    0x38,   0x39,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,   0x3F,    // 38
    0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,    // 40
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,    // 48
    0x50,   0x51,   0x52,   0x53,   0x54,   0x55,   0x56,   0x57,    // 50
    0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,    // 58
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,    // 60
    0x68,   0x69,   0x6A,   0x6B,   0x6C,   0x6D,   0x6E,   0x6F,    // 68
    0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,    // 70
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The top bits go into the lead byte and six bits into each following one: the pound sign
    // U+00A3 becomes C2 A3.
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Lookups in both directions, built together from kCp437 so that they agree.
struct Cp437Tables {
  std::array<std::string, 256> utf8;           // exact, byte 0 is U+0000
  std::array<std::array<char, 5>, 256> glyph;  // for drawing, byte 0 blank
  std::unordered_map<char32_t, uint8_t> byte_of;

  Cp437Tables() {
    for (int b = 0; b < 256; ++b) {
      AppendUtf8(kCp437[b], &utf8[b]);
      // Filling with zeros ends each glyph as a C string; the characters of kCp437 take up to
      // three bytes, which fits in five.
      glyph[b].fill(0);
      // Byte 0 would be an empty C string and draw nothing, so it gets a blank.
      const std::string& g = b == 0 ? std::string(" ") : utf8[b];
      std::copy(g.begin(), g.end(), glyph[b].begin());
      byte_of[kCp437[b]] = static_cast<uint8_t>(b);
    }
    // Control characters stand for their own bytes, and a few look-alikes
    // for the Greek and mathematical letters the code page shares.
    for (char32_t c = 1; c < 0x20; ++c) byte_of[c] = static_cast<uint8_t>(c);
    // Byte 0x7F is now reached both from its glyph U+2302 and from the control character itself.
    byte_of[0x7F] = 0x7F;
    byte_of[0x03B2] = 0xE1;  // β
    byte_of[0x03BC] = 0xE6;  // μ
    byte_of[0x2126] = 0xEA;  // Ω
    byte_of[0x2211] = 0xE4;  // ∑
    byte_of[0x2205] = 0xED;  // ∅
    byte_of[0x2208] = 0xEE;  // ∈
  }
};

const Cp437Tables& Tables() {
  // Built at first use, so static initialisers elsewhere may convert text without depending on the
  // order of initialisation.
  static const Cp437Tables tables;
  return tables;
}

// Decodes one UTF-8 character at *pos; false on a malformed sequence.
bool DecodeUtf8(std::string_view s, size_t* pos, char32_t* cp) {
  // *pos must be inside s. It moves on success alone, so after a failure the caller has to step on
  // itself.
  const auto b0 = static_cast<uint8_t>(s[*pos]);
  int len;
  char32_t c;
  if (b0 < 0x80) {
    len = 1, c = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07;
  } else {
    return false;
  }
  // The text ends in the middle of the character.
  if (*pos + len > s.size()) return false;
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[*pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  // The smallest character for each length. A longer form than needed is refused, such as C0 80
  // for U+0000, and so are surrogates and values above U+10FFFF.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return false;
  }
  *pos += len;
  *cp = c;
  return true;
}

}  // namespace

// ---- Dates and clock ------------------------------------------------------

int32_t DayNumber(int day, int month, int year) {
  // A month outside 1 to 12 is carried into the year: month 13 of 1991 becomes January 1992.
  const int64_t m0 = static_cast<int64_t>(month) - 1;
  const int64_t y = year + FloorDiv(m0, 12);
  const int m = static_cast<int>(m0 - FloorDiv(m0, 12) * 12) + 1;
  // The day is added to the first of the month and may lie outside it: day 0 is the last day of
  // the month before.
  return static_cast<int32_t>(DaysFromCivil(y, m, 1) + (day - 1) - kEpoch);
}

Ymd DateOf(int32_t day_number) { return CivilFromDays(day_number + kEpoch); }

int Weekday(int32_t day_number) {
  // Day 0 is a Sunday, so the result runs from 0 for Sunday to 6 for Saturday. Rounding down keeps
  // earlier days in that range: -1 gives 6.
  return static_cast<int>(day_number - FloorDiv(day_number, 7) * 7);
}

int DaysInMonth(int month, int year) {
  // For December this asks for month 13, which DayNumber carries into the next January.
  return DayNumber(1, month + 1, year) - DayNumber(1, month, year);
}

int32_t Today() {
  if (fake_day != 0) return fake_day;
  struct tm tm;
  long nanos;
  // A clock that cannot be read gives 0, which FormatDate shows as blank.
  if (!LocalNow(&tm, &nanos)) return 0;
  return DayNumber(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

int32_t Clock() {
  // Tests the day and not the time, so that midnight, which is 0, can be faked too.
  if (fake_day != 0) return fake_hundredths;
  struct tm tm;
  long nanos;
  if (!LocalNow(&tm, &nanos)) return 0;
  return ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 100 +
         static_cast<int32_t>(nanos / 10000000);
}

void SetFakeClock(int32_t day, int32_t hundredths) {
  fake_day = day;
  fake_hundredths = hundredths;
}

std::string FormatDate(int32_t day_number) {
  if (day_number == 0) return std::string(8, ' ');
  const Ymd d = DateOf(day_number);
  char buf[32];
  // The second remainder keeps years below 0 within 0 to 99.
  snprintf(buf, sizeof buf, "%02d/%02d/%02d", d.day, d.month,
           ((d.year % 100) + 100) % 100);
  return buf;
}

std::string FormatTime(int32_t hundredths) {
  // Durations share the format: hours go on past 23, negatives show zero.
  const int32_t seconds = std::max<int32_t>(hundredths, 0) / 100;
  char buf[32];
  snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
           seconds % 60);
  return buf;
}

bool ParseDate(std::string_view text, int32_t* day_number) {
  if (IsBlank(text)) {
    *day_number = 0;
    return true;
  }
  const auto parts = SplitTrimmed(text, '/');
  if (parts.size() != 3) return false;
  for (auto p : parts) {
    if (!AllDigits(p)) return false;
  }
  if (parts[0].size() > 2 || parts[1].size() > 2) return false;
  // The length of the year decides how it is read, so three digits such as "991" are refused.
  if (parts[2].size() != 2 && parts[2].size() != 4) return false;
  const int day = ToInt(parts[0]);
  const int month = ToInt(parts[1]);
  int year = ToInt(parts[2]);
  if (parts[2].size() == 2) {
    // The 100-year window that ends ten years after this year.
    const int window_start = DateOf(Today()).year + 10 - 99;
    // Picks the one year of the window with these last two digits. In 2026 the window starts at
    // 1937, so "91" gives 1937 + 54 = 1991 and "24" gives 2024.
    year = window_start + ((year - window_start) % 100 + 100) % 100;
  }
  if (year < 1900 || year > 2099) return false;
  // Must come before the check of the day, because DaysInMonth would carry a month such as 13 into
  // the next year instead of refusing it.
  if (month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(month, year)) return false;
  *day_number = DayNumber(day, month, year);
  return true;
}

bool ParseTime(std::string_view text, int32_t* hundredths) {
  if (IsBlank(text)) {
    *hundredths = 0;
    return true;
  }
  const auto parts = SplitTrimmed(text, ':');
  // Seconds may be left out: "12:30" is 12:30:00.
  if (parts.size() < 2 || parts.size() > 3) return false;
  for (auto p : parts) {
    if (!AllDigits(p) || p.size() > 2) return false;
  }
  const int h = ToInt(parts[0]);
  const int m = ToInt(parts[1]);
  const int s = parts.size() == 3 ? ToInt(parts[2]) : 0;
  // What is typed is a time of day, so "24:00" is refused, although FormatTime shows durations
  // beyond that.
  if (h > 23 || m > 59 || s > 59) return false;
  *hundredths = ((h * 60 + m) * 60 + s) * 100;
  return true;
}

// ---- Text -----------------------------------------------------------------

namespace {

// The ": "-separated parts of a message.
std::vector<std::string> MessageParts(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // "a: b: c" gives three parts; a text without ": " gives itself as the one part.
  for (size_t at = text.find(": "); at != std::string_view::npos;
       at = text.find(": ", start)) {
    parts.emplace_back(text.substr(start, at - start));
    start = at + 2;
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

}  // namespace

// Shortens the file path before the reason. "Bad File: /data/stock.dat: no header" becomes "Bad
// File: no header: " followed by the longest that fits of "/data/stock.dat", ".../stock.dat",
// "stock.dat" and "stock". The path therefore moves to the end whenever the text has to be
// shortened.
std::string FitMessage(std::string_view text, int width) {
  if (width <= 0) return "";
  if (static_cast<int>(text.size()) <= width) return std::string(text);
  std::vector<std::string> parts = MessageParts(text);
  int path_part = -1;
  // Searched from the end, so the last part with a slash is taken as the path.
  for (int i = static_cast<int>(parts.size()) - 1; i >= 0; --i) {
    if (parts[i].find('/') != std::string::npos) {
      path_part = i;
      break;
    }
  }
  // Without a path, or with nothing beside it, there is nothing to rearrange and the text is
  // simply cut.
  if (path_part < 0 || parts.size() < 2)
    return std::string(text.substr(0, width));
  const std::string path = parts[path_part];
  std::string reason;
  for (int i = 0; i < static_cast<int>(parts.size()); ++i) {
    if (i == path_part) continue;
    if (!reason.empty()) reason += ": ";
    reason += parts[i];
  }
  const size_t slash = path.rfind('/');
  const std::string base = path.substr(slash + 1);
  const std::string stem = base.substr(0, base.rfind('.'));
  for (const std::string& shown : {path, ".../" + base, base, stem}) {
    // A path that ends in a slash has no base name, which would leave a bare ": " at the end.
    if (shown.empty()) continue;
    const std::string whole = reason + ": " + shown;
    if (static_cast<int>(whole.size()) <= width) return whole;
  }
  // Not even the shortest name fits, so the reason is shown alone.
  return reason.substr(0, width);
}

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string TrimRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return "";
  return std::string(text.substr(0, last + 1));
}

std::string Pad(std::string_view text, int width) {
  if (width <= 0) return "";
  // Longer text is cut here and shorter text is filled in the next step, so the result has exactly
  // width characters.
  std::string out(text.substr(0, static_cast<size_t>(width)));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

std::string Centre(std::string_view text, int width) {
  const std::string t = Trim(text);
  if (width <= 0) return "";
  const int len = std::min<int>(static_cast<int>(t.size()), width);
  // An odd blank goes to the right: "abc" in 6 has one blank before it and two after.
  const int left = (width - len) / 2;
  return Pad(std::string(static_cast<size_t>(left), ' ') + t.substr(0, len),
             width);
}

std::string Sub(std::string_view text, int start, int length) {
  if (start < 1) {
    // Positions count from 1, and those before the text use up length: Sub("abcd", -1, 4) covers
    // positions -1 to 2 and gives "ab".
    length += start - 1;
    start = 1;
  }
  const auto from = static_cast<size_t>(start - 1);
  if (length <= 0 || from >= text.size()) return "";
  return std::string(text.substr(from, static_cast<size_t>(length)));
}

std::string Chr(int code) {
  // The low eight bits are kept, so 321 gives the same "A" as 65.
  return std::string(1, static_cast<char>(static_cast<uint8_t>(code)));
}

// ---- Code page 437 --------------------------------------------------------

std::string Cp437ToUtf8(std::string_view cp437) {
  const auto& t = Tables();
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char c : cp437) out += t.utf8[static_cast<uint8_t>(c)];
  return out;
}

std::string Cp437ToUtf8(std::string_view cp437, std::string_view keep_bytes) {
  const auto& t = Tables();
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char c : cp437) {
    // Bytes listed in keep_bytes are copied as they are. Otherwise a line feed, for example, would
    // turn into its display glyph U+25D9.
    if (keep_bytes.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out += t.utf8[static_cast<uint8_t>(c)];
    }
  }
  return out;
}

bool Utf8ToCp437(std::string_view utf8, std::string* out) {
  const auto& t = Tables();
  out->clear();
  bool all = true;
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp;
    if (!DecodeUtf8(utf8, &pos, &cp)) {
      // Skips a single byte, since the one after it may start a good character.
      ++pos;  // a malformed byte is dropped
      all = false;
      continue;
    }
    const auto it = t.byte_of.find(cp);
    if (it == t.byte_of.end()) {
      // A character without a code page byte is left out, and the false result tells the caller
      // that out is incomplete.
      all = false;
      continue;
    }
    out->push_back(static_cast<char>(it->second));
  }
  return all;
}

int Cp437Byte(char32_t code_point) {
  const auto& t = Tables();
  const auto it = t.byte_of.find(code_point);
  return it == t.byte_of.end() ? -1 : it->second;
}

std::string Cp(std::string_view utf8) {
  std::string out;
  if (Utf8ToCp437(utf8, &out)) return out;
  // A literal that does not convert is a programming error; show it plainly.
  out.clear();
  // The second pass puts '?' where the first dropped something, so that the place of the fault can
  // be seen.
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp;
    if (!DecodeUtf8(utf8, &pos, &cp)) {
      ++pos;
      out.push_back('?');
      continue;
    }
    const int b = Cp437Byte(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

// The text ends in a zero byte and stays valid until the program ends, as the tables do.
const char* GlyphOf(uint8_t cp437) { return Tables().glyph[cp437].data(); }

// ---- Random numbers and memory ---------------------------------------------

int Random(int low, int high) {
  static std::mt19937 engine{std::random_device{}()};
  // The distribution requires low <= high, so bounds given in reverse are exchanged. Both ends can
  // be drawn.
  if (low > high) std::swap(low, high);
  return std::uniform_int_distribution<int>(low, high)(engine);
}

namespace {

// Figures in bytes, left at 0 when the system does not report them.
struct MemoryFigures {
  int64_t available = 0;
  int64_t swap_free = 0;
};

MemoryFigures ReadMemoryFigures() {
  std::ifstream in("/proc/meminfo");
  MemoryFigures m;
  std::string name;
  int64_t kb;
  std::string unit;
  // The name is read with its colon, as in "MemAvailable: 1024 kB". If the file cannot be opened
  // the loop does not run and the figures stay 0.
  while (in >> name >> kb) {
    // Takes the rest of the line, including on lines that have no unit.
    std::getline(in, unit);
    if (name == "MemAvailable:") m.available = kb * 1024;
    if (name == "SwapFree:") m.swap_free = kb * 1024;
  }
  return m;
}

// The figures read at most once a second: a browse asks at every key, and
// reading /proc/meminfo costs tens of microseconds.
const MemoryFigures& RecentMemoryFigures() {
  using Steady = std::chrono::steady_clock;
  static MemoryFigures figures;
  static Steady::time_point read_at;
  static bool read = false;
  const Steady::time_point now = Steady::now();
  // The steady clock is not moved by changes to the system time, so the figures cannot stick after
  // the clock is set back.
  if (!read || now - read_at >= std::chrono::seconds(1)) {
    figures = ReadMemoryFigures();
    read_at = now;
    read = true;
  }
  return figures;
}

}  // namespace

int64_t FreeMemory(MemorySelector which) {
  const MemoryFigures& m = RecentMemoryFigures();
  switch (which) {
    case MemorySelector::kConventional:
      return m.available;
    case MemorySelector::kVirtual:
      return m.swap_free;
    case MemorySelector::kTotal:
      return m.available + m.swap_free;
  }
  return 0;
}

}  // namespace hinv::rt
