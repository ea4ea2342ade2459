// Key codes of the runtime. Codes below 256 are typed characters (code page
// 437 bytes).
#ifndef HINV_RUNTIME_SCREEN_KEYS_H_
#define HINV_RUNTIME_SCREEN_KEYS_H_

namespace hinv::rt {

enum Key : int {
  kNoKey = 0,
  kEsc = 256,
  kEnter = 257,
  kBackspace = 258,
  kTab = 259,
  kHome = 261,
  kUp = 262,
  kPgUp = 263,
  kLeft = 265,
  kRight = 266,
  kEnd = 268,
  kDown = 269,
  kPgDn = 270,
  kIns = 271,
  kDel = 272,
  kRejectKey = 279,
  kAcceptKey = 280,
  kCtrlHome = 283,
  kCtrlPgUp = 284,
  kCtrlPgDn = 288,
  kF1 = 315,  // help; handled by the runtime, never returned to callers
  kDateKey = 2057,
  kTimeKey = 2058,
  kDateTimeKey = 2059,
  kStatisticsKey = 2561,
  kBackupKey = 2568,  // F8, Alt-B: a backup from the main menu
  kClaimKey = 2566,  // F6, Alt-L: the Claim Schedule from the main menu
  kCalendarKey = 2570,
  kEvidenceKey = 2567,  // F7, Alt-E: the item's evidence
};

// A typed character: codes 32 to 254.
inline bool IsPrintable(int key) { return key >= 32 && key <= 254; }

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_KEYS_H_
