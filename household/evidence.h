// The evidence kept with each item: the rules shared by the evidence list on
// the screen, the command-line tools, the check and the reorganisation.
// Records live in EVIDENCE.DAT (through the global buffer EVI), the files in
// the evidence store of the data folder. A piece is added by storing its
// file first and writing its record after, and removed by deleting its
// record only, so after any crash every record has its stored file; a
// stored file no record uses any more goes at the next reorganisation.
#ifndef HINV_HOUSEHOLD_EVIDENCE_H_
#define HINV_HOUSEHOLD_EVIDENCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/evidence_store.h"

namespace hinv::household {

// One piece of evidence as read from EVIDENCE.DAT.
struct EvidencePiece {
  uint32_t pointer = 0;  // its record in EVIDENCE.DAT
  uint32_t item_ref = 0;
  uint8_t kind = 0;
  std::string original_name;
  std::string stored_name;
  uint32_t size = 0;
  std::string sha256;
  int32_t date_added = 0;
  std::string note;
};

// The reference of the item in the ITEM buffer's current record, 0 none:
// its record number, which names it for as long as it exists (a change, a
// reorganise, a backup and restore keep it; it is never given again).
uint32_t CurrentItemRef();
// Reads the item with that reference into the ITEM buffer; 35 when none.
rt::Status GetItemByRef(uint32_t ref);

// The store of the data files' folder, through the data files' Env.
rt::EvidenceStore Store();

// Stores the file at path and records it for the item: kind 1-5, note of
// at most 40 characters. The same checks and messages for the screen and
// the command line; *added is the new piece.
rt::Status AddEvidence(uint32_t item_ref, const std::string& path, uint8_t kind,
                       const std::string& note, EvidencePiece* added);

// Whether the household keeps no evidence at all (EVIDENCE.DAT open and
// empty): then every item's evidence is known to be none without a look-up.
bool KeepsNoEvidence();

// The pieces of one item, in the order they were added.
rt::Status ItemEvidence(uint32_t item_ref, std::vector<EvidencePiece>* out);
// Every piece, by item reference.
rt::Status AllEvidence(std::vector<EvidencePiece>* out);

// Deletes one piece's record (its stored file stays until the next
// reorganisation); deletes every record of an item.
rt::Status RemoveEvidence(uint32_t pointer);
rt::Status RemoveItemEvidence(uint32_t item_ref);

// What the item's evidence shows in the inventory panel.
struct EvidenceSummary {
  int pieces = 0;
  bool receipt = false;
  bool photo = false;
};
EvidenceSummary Summarise(const std::vector<EvidencePiece>& pieces);

// Whether a piece's stored file is there, whole and unchanged.
rt::StoredState StoredStateOf(const EvidencePiece& piece);

// After EVIDENCE.DAT has been reorganised: removes every stored file that
// no record uses and the temporaries of adds that never finished. Only
// files provably the store's are removed: a stored name whose bytes still
// hold its SHA-256, a temporary by its name. Any other file in evidence/
// (one the user put there, one changed outside HINV) is left alone. Nothing
// is removed unless EVIDENCE.DAT is open (its records say what is used).
rt::Status SweepUnusedFiles(int* removed);

// The state of the store against the records, for `hinv check`.
struct StoreReport {
  std::vector<std::string> missing;  // stored names with no file
  std::vector<std::string> changed;  // files whose bytes do not match
  // Files no record uses that the next reorganisation removes: unused
  // stored files that hold their SHA-256, temporaries of unfinished adds.
  std::vector<std::string> unreferenced;
  // Files no record uses that are not provably HINV's: left alone.
  std::vector<std::string> foreign;
  // References of items that are gone but whose evidence was kept (the
  // delete was told to keep it). No number is given twice, so it is never
  // taken for another item's. Found only while ITEM.DAT is open.
  std::vector<uint32_t> without_item;
  bool sound() const { return missing.empty() && changed.empty(); }
};
rt::Status CheckStore(StoreReport* report);

// Whether the item with that reference is gone: *gone true for a reference
// no item holds (ITEM.DAT open). Moves the ITEM buffer.
rt::Status ItemIsGone(uint32_t item_ref, bool* gone);

// Pointers of the items worth more than over (pence) with neither a
// receipt nor a photo, in description order.
rt::Status ItemsMissingProof(int64_t over, std::vector<uint32_t>* items);

}  // namespace hinv::household

#endif  // HINV_HOUSEHOLD_EVIDENCE_H_
