// Integrity check of data files through the file service: every live record
// is read in physical order, and every key must hold exactly the live
// records, ordered by key value and then by slot, with a unique key's value
// found again by Get. Used by the crash, I/O-error, corruption, kill and
// fuzz tests, which all promise the same thing: the files open (after a key
// rebuild if need be) and read back whole.
#ifndef HINV_TESTS_SUPPORT_INTEGRITY_H_
#define HINV_TESTS_SUPPORT_INTEGRITY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/file_def.h"

namespace hinv::testing {

// The live records of a file in slot order, as raw record bytes.
struct FileImage {
  std::vector<uint32_t> slots;
  std::vector<uint32_t> numbers;  // record numbers, in slot order
  std::vector<std::string> records;
  std::vector<uint32_t> damaged;  // the slots the open found damaged
};

// Checks an open file; "" when sound, else the first problem found.
std::string CheckOpenFile(rt::DataFile& f, FileImage* image = nullptr);

// How the program opens a file at start-up: Open; on 46 BuildKeys; on 2
// Create (when create_missing). *opened gets the status of the open itself.
rt::Status OpenAsProgram(rt::DataFile& f, bool create_missing,
                         rt::Status* opened = nullptr);

// Flips one bit in the record of each of the slots of f (a file in the
// real file system), closed for it, then opens f again as the program
// does: the open finds those slots damaged. "" when done, else why not.
std::string DamageSlots(rt::DataFile& f, const std::vector<uint32_t>& slots);

// Opens the file as the program does, checks it (no more than
// allowed_damaged slots may read as damaged) and closes it. "" when sound.
// A 45 is a problem unless allow_invalid.
std::string OpenAndCheck(const rt::FileDef& def, FileImage* image,
                         bool create_missing, bool allow_invalid = false,
                         rt::Status* opened = nullptr,
                         size_t allowed_damaged = 0);

// The six files of HINV in the current directory of the file service.
std::string CheckAllFiles(bool create_missing);

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_INTEGRITY_H_
