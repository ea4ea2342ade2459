// The upgrade of a data file of the first format (slots without record
// numbers, the state byte outside their checksum) to the current one. The
// new file is written beside the old one and renamed over it by the caller,
// as a reorganise does, so a crash leaves one of them whole.
// Invariants of the copy: every slot keeps its place (record pointers stay
// as they were); a live or deleted slot gets the record number of its slot
// number, so numbers rise with slot order; a slot whose checksum fails keeps
// its bytes and stays damaged; zeros stay zeros; slots after the last whole
// one that do not read whole were adds cut short by a crash and are not
// copied; a change torn by a crash of the last session is finished from the
// first format's journal first. The new header's number floor is the number
// of slots copied.
#ifndef HINV_RUNTIME_STORAGE_FORMAT_UPGRADE_H_
#define HINV_RUNTIME_STORAGE_FORMAT_UPGRADE_H_

#include <cstdint>

#include "runtime/base/status.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/env.h"

namespace hinv::rt {

// Copies the first-format file old (header page `page`, record_length) into
// out with header h (its format, slot size and number floor are set here)
// and synced. *slots and *next_number describe the new file.
Status WriteUpgradedFile(File* old, const uint8_t* page, uint32_t record_length,
                         DataHeader* h, uint64_t epoch, File* out,
                         uint32_t* slots, uint32_t* next_number);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_FORMAT_UPGRADE_H_
