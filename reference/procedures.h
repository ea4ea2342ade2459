// The reference browses. As procedures they take their mode from ACTION: the
// menu calls them to maintain a file, and ACTION 4 (look-up) or 99 (pick)
// returns the record chosen with ACTION 0.
#ifndef HINV_REFERENCE_PROCEDURES_H_
#define HINV_REFERENCE_PROCEDURES_H_

namespace hinv::ref {

void UPDATE_ROOM();
void UPDATE_OWNER();
void UPDATE_INS();
void UPDATE_INSUR();
void UPDATE_POL();

// The same browses for a caller that wants a record: look-up (Ins and Del
// still work) or pick for a report. True when the user chose one with
// Enter: it is in the file's buffer and is its current record. G.ACTION is
// as it was.
enum class BrowseMode { kMaintain, kLookUp, kPick };
using Chooser = bool (*)(BrowseMode mode);
bool ChooseRoom(BrowseMode mode);
bool ChooseOwner(BrowseMode mode);
bool ChooseCover(BrowseMode mode);
bool ChooseInsurer(BrowseMode mode);

}  // namespace hinv::ref

#endif  // HINV_REFERENCE_PROCEDURES_H_
