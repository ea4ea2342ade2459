// The evidence list of one item (F7 or Alt-E in the inventory browses and
// the item form): its photos, receipts and other files, added by path (Ins,
// Tab completes the path), opened with the user's viewer (Enter), removed
// after confirmation (Del). A stored file that is missing or has changed
// since it was added is marked and never replaced.
#ifndef HINV_INVENTORY_EVIDENCE_LIST_H_
#define HINV_INVENTORY_EVIDENCE_LIST_H_

#include <cstdint>
#include <string>

namespace hinv::inv {

// The evidence list of the item with this reference and description (code
// page 437). An item without a reference (not yet saved) gets a message.
void SHOW_EVIDENCE(uint32_t item_ref, const std::string& description);

// After an item has been deleted: when it has evidence records, asks
// whether to delete them too (Y deletes them; any other key keeps them).
void ASK_DELETE_EVIDENCE(uint32_t item_ref);

// What the inventory panel shows of an item's evidence: "3 pieces
// Receipt", "1 piece", "No evidence"; blank without EVIDENCE.DAT.
std::string EvidencePanelText(uint32_t item_ref);

}  // namespace hinv::inv

#endif  // HINV_INVENTORY_EVIDENCE_LIST_H_
