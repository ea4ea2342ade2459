// The statistics window: free memory, the files' record counts and the
// estimated time to reorganise them, and the request to reorganise all.
#ifndef HINV_APP_STATISTICS_H_
#define HINV_APP_STATISTICS_H_

#include <cstdint>
#include <string>

namespace hinv::app {

// The statistics window; returns to the main menu on "Quit", Esc or the
// reject key.
void MEM_LEFT();

// Asks for every file to be reorganised at the next G_OPENFILES.
void REORG();

// The estimated reorganisation time of n records (one second for every 11),
// in hundredths of a second.
double ReorgEstimate(int64_t records);
// A duration in hundredths as "hh:mm:ss", cut to whole seconds; hours go on
// past 23, and a duration too long for eight characters shows "########".
std::string FormatDuration(double hundredths);

}  // namespace hinv::app

#endif  // HINV_APP_STATISTICS_H_
