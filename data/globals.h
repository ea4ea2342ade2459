// The global variables through which HINV's procedures talk to each other.
#ifndef HINV_DATA_GLOBALS_H_
#define HINV_DATA_GLOBALS_H_

#include <cstdint>
#include <string>

namespace hinv::data {

// Modes of ACTION.
enum Action : uint8_t {
  kMaintain = 0,
  kAdd = 1,
  kChange = 2,
  kDelete = 3,
  kLookUp = 4,
  kPick = 99,
};

struct Globals {
  uint8_t ACTION = 0;
  uint8_t REORG_PENDING = 0;
  uint8_t FILES_OPEN = 0;
  std::string MSG_ADD = "Record Will be added";
  std::string MSG_CHANGE = "Record Will be changed";
  std::string MSG_DELETE = "Press ENTER to DELETE";
  std::string MSG_DUPLICATE = "Would create duplicate";
  // The shared variables, in the order they are laid out. Text variables
  // keep their declared width.
  std::string MESSAGE = std::string(30, ' ');
  int32_t REPORT_TOTAL = 0;
  int32_t COVER_COUNT = 0;
  int32_t OWNER_COUNT = 0;
  int32_t LOCATION_COUNT = 0;
  std::string VERSION = " HINV-1 v2.1A   ";
  int16_t REPORT_LINE = 0;
  int16_t REPORT_PAGE = 0;
  std::string REPORT_DEVICE =
      std::string("c:\\virtual\\print") + std::string(32 - 16, ' ');
};

extern Globals G;

// Back to the initial values, as at program start.
void ResetGlobals();

}  // namespace hinv::data

#endif  // HINV_DATA_GLOBALS_H_
