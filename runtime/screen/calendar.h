// The date picker: a month calendar in which a date is picked with the keys.
#ifndef HINV_RUNTIME_SCREEN_CALENDAR_H_
#define HINV_RUNTIME_SCREEN_CALENDAR_H_

#include <cstdint>

namespace hinv::rt {

// Opens on the current month with the bar on today and returns the date of
// the cell chosen with Enter, or `date` unchanged when left with Esc. Ins
// shows `date` (today when it is below 4), Ctrl-Home today; PgUp/PgDn page
// by month and Ctrl-PgUp/Ctrl-PgDn by year, wrapping within 1900-2099.
int32_t INCLCAL(int32_t date);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_CALENDAR_H_
