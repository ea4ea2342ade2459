// Value services: dates, clock, text helpers, code page 437, random numbers
// and free memory.
#ifndef HINV_RUNTIME_BASE_VALUES_H_
#define HINV_RUNTIME_BASE_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace hinv::rt {

// Day numbers: consecutive days, day % 7 == 0 on Sundays, 0 = no date.
// 1 Jan 1900 is day 8 (Sunday 24 Dec 1899 is day 0).
int32_t Today();
// Hundredths of a second since local midnight.
int32_t Clock();
// For tests: fixes Today() and Clock() (0 day = real clock again).
void SetFakeClock(int32_t day, int32_t hundredths);

// Day number of a date; months and days out of range roll over (month 13
// is January of the next year, day 0 the last day of the month before).
int32_t DayNumber(int day, int month, int year);
struct Ymd {
  int year;
  int month;
  int day;
};
Ymd DateOf(int32_t day_number);
int Weekday(int32_t day_number);  // 0 Sunday .. 6 Saturday
int DaysInMonth(int month, int year);

std::string FormatDate(int32_t day_number);  // "dd/mm/yy", blank for 0
// "hh:mm:ss"; also for durations: hours go on past 23, negatives are zero.
std::string FormatTime(int32_t hundredths);
// Typed dates: d/m/yy or dd/mm/yy (or a four-digit year); blank = 0. False for an impossible date
// or one outside 1900-2099. Two-digit years fall in the window that ends
// ten years after the current year.
bool ParseDate(std::string_view text, int32_t* day_number);
// Typed times: h:mm or h:mm:ss, hours 0-23; blank = 0.
bool ParseTime(std::string_view text, int32_t* hundredths);

// Text helpers (bytes, code page 437).
std::string Centre(std::string_view text, int width);  // trims, centres
std::string Trim(std::string_view text);              // both ends
std::string TrimRight(std::string_view text);
std::string Pad(std::string_view text, int width);    // cut or pad blanks
std::string Sub(std::string_view text, int start, int length);  // 1-based
std::string Chr(int code);
// A message cut to width so that its reason shows whole: a part that names
// a path ("No space left on device: ./data/ITEM.DAT") goes after the reason
// and is shortened to ".../ITEM.DAT", then "ITEM.DAT", then "ITEM", then
// left out; a message without a path is cut at the width.
std::string FitMessage(std::string_view text, int width);

// Code page 437 <-> UTF-8.
std::string Cp437ToUtf8(std::string_view cp437);
// The same, but the bytes in keep_bytes pass through as themselves (a
// report's CR, LF and FF: "\r\n\f").
std::string Cp437ToUtf8(std::string_view cp437, std::string_view keep_bytes);
// False when a character has no code page 437 byte (or the UTF-8 is
// malformed); *out then holds the characters that convert, the rest dropped.
bool Utf8ToCp437(std::string_view utf8, std::string* out);
// The code page 437 byte of one Unicode character, or -1 (control
// characters stand for their own bytes).
int Cp437Byte(char32_t code_point);
// The code page 437 text of a UTF-8 literal known to convert ('?' for a
// character that does not).
std::string Cp(std::string_view utf8);
// The UTF-8 of one cp437 byte (for drawing), from one 256-entry table;
// byte 0 draws as a blank.
const char* GlyphOf(uint8_t cp437);

// Whole number in [low, high].
int Random(int low, int high);

// Free memory in bytes: conventional = MemAvailable, virtual = SwapFree,
// total = their sum. /proc/meminfo is read at most once a second.
enum class MemorySelector { kConventional, kVirtual, kTotal };
int64_t FreeMemory(MemorySelector which);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_BASE_VALUES_H_
