// The exchange formats' values: dates YYYY-MM-DD, times HH:MM:SS, money as
// decimal text with a point and two decimals, text as UTF-8. Stored text is
// code page 437, blank padded; exported text drops the padding.
#ifndef HINV_EXCHANGE_FORMATS_H_
#define HINV_EXCHANGE_FORMATS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace hinv::exchange {

// "1299.99" from pence; negative amounts keep their sign.
std::string MoneyText(int64_t pence);
// Plain decimal, at most two decimals, no sign, no separators; false
// otherwise (also past *pence's range). Blank is 0.
bool ParseMoney(std::string_view text, int64_t* pence);

// "2021-03-04" from a day number; "" for 0.
std::string DateText(int32_t day);
// YYYY-MM-DD (a full timestamp "...T..." is cut to its date), a real day
// between 1900 and 2099; blank is 0.
bool ParseIsoDate(std::string_view text, int32_t* day);

// "HH:MM:SS" from hundredths of a second, with ".cc" when the hundredths
// are not whole seconds, so that no stored time is lost.
std::string TimeText(int32_t hundredths);
bool ParseIsoTime(std::string_view text, int32_t* hundredths);

// A stored field as UTF-8, trailing blanks dropped.
std::string FieldText(std::string_view cp437);
// UTF-8 to code page 437; false when a character has no byte there.
bool StoredText(std::string_view utf8, std::string* cp437);

// A leading "'" guards a text cell that a spreadsheet would read as a
// formula (it begins with =, +, -, @, a tab or a carriage return), or one
// that begins with "'" itself; Unguard takes one such "'" off again.
std::string GuardFormula(std::string text);
std::string UnguardFormula(std::string text);
// The same as a view into text.
std::string_view Unguarded(std::string_view text);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_FORMATS_H_
