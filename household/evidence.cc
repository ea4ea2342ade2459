/*
 * Keeps evidence records and their stored files in step. Records pass through the global buffer
 * EVI and are copied into EvidencePiece values, so callers can hold them while the buffer moves
 * on. Adding stores the file before the record; removing deletes just the record, and
 * SweepUnusedFiles later clears files that no record names. CheckStore applies the same tests as
 * the sweep but only reports.
 */
#include "household/evidence.h"

#include <set>

#include "data/evidence.h"
#include "data/files.h"
#include "household/items.h"
#include "runtime/base/values.h"
#include "runtime/storage/data_file.h"

namespace hinv::household {

using data::EVI;
using data::EVIDENCE;

namespace {

constexpr int kNoteWidth = data::EvidenceRecord::kNoteWidth;
constexpr int kNameWidth = data::EvidenceRecord::kNameWidth;

rt::Status Refused(const std::string& why) {
  return rt::Status(rt::kEvidenceRefused, why);
}

// Trailing slashes go first, so "a/b/" gives "b"; the path "/" gives an empty name.
std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Copies whatever EVI and EVIDENCE hold now, so it has to follow a successful read or add
// directly. Reference and size are kept in signed fields and cast back to unsigned here.
EvidencePiece PieceFromBuffer() {
  EvidencePiece p;
  p.pointer = EVIDENCE.Pointer();
  p.item_ref = static_cast<uint32_t>(EVI.ITEM_REF.get());
  p.kind = EVI.KIND;
  p.original_name = rt::TrimRight(EVI.ORIG_NAME.get());
  p.stored_name = rt::TrimRight(EVI.STORED_NAME.get());
  p.size = static_cast<uint32_t>(EVI.SIZE.get());
  p.sha256 = rt::TrimRight(EVI.SHA256.get());
  p.date_added = EVI.DATE_ADDED;
  p.note = rt::TrimRight(EVI.NOTE.get());
  return p;
}

// Reads on in the order set until the end or until keep says stop.
template <typename Keep>
rt::Status Collect(std::vector<EvidencePiece>* out, Keep keep) {
  for (;;) {
    rt::Status s = EVIDENCE.Next();
    if (s.code() == rt::kRecordNotAvailable) return rt::Status::OK();
    if (!s.ok()) return s;
    // keep looks at the record just read into EVI, before it is copied; the record that stops the
    // walk is not collected.
    if (!keep()) return rt::Status::OK();
    out->push_back(PieceFromBuffer());
  }
}

// The stored names the records use. A read that fails is returned: a
// short set would make used files look unused.
rt::Status UsedNames(std::set<std::string>* used) {
  return ForEachRecord(EVIDENCE, [used] {
    used->insert(rt::TrimRight(EVI.STORED_NAME.get()));
    return true;
  });
}

}  // namespace

uint32_t CurrentItemRef() { return data::ITEM.Number(); }

// Reference 0 gets the same code as a missing item, so ItemIsGone counts it as gone.
rt::Status GetItemByRef(uint32_t ref) {
  if (ref == 0) return rt::Status(rt::kRecordNotFound, "no item reference");
  return data::ITEM.GetNumber(ref);
}

// Made anew at each call, so it follows a change of the data folder or Env.
rt::EvidenceStore Store() {
  return rt::EvidenceStore(rt::DataFile::directory(), rt::DataFile::env());
}

// Every check that needs no file access to the source comes before the store is touched, so a
// refusal there leaves no file behind.
rt::Status AddEvidence(uint32_t item_ref, const std::string& path, uint8_t kind,
                       const std::string& note, EvidencePiece* added) {
  if (item_ref == 0) return Refused("the item has no reference yet");
  if (data::KindName(kind) == "?") return Refused("unknown kind of evidence");
  if (static_cast<int>(note.size()) > kNoteWidth)
    return Refused("the note is longer than 40 characters");
  const std::string name = BaseName(path);
  if (static_cast<int>(name.size()) > kNameWidth)
    return Refused(name + ": the file name is longer than 80 characters");
  if (!EVIDENCE.is_open())
    return rt::Status(rt::kFileNotOpen, "EVIDENCE.DAT is not open");
  rt::StoredFile stored;
  rt::Status s = Store().Add(path, &stored);
  if (!s.ok()) return s;
  EVI.Clear();
  EVI.ITEM_REF = static_cast<int32_t>(item_ref);
  EVI.KIND = kind;
  EVI.ORIG_NAME = name;
  EVI.STORED_NAME = stored.name;
  EVI.SIZE = static_cast<int32_t>(stored.size);
  // The stored name is itself the SHA-256 in hex, which is why one value fills both fields.
  EVI.SHA256 = stored.name;
  EVI.DATE_ADDED = rt::Today();
  EVI.NOTE = note;
  // A failed add leaves the stored file unused: the next reorganisation
  // takes it away.
  s = EVIDENCE.Add();
  if (!s.ok()) return s;
  if (added != nullptr) *added = PieceFromBuffer();
  return rt::Status::OK();
}

// A closed file gives false, since nothing is known about its records.
bool KeepsNoEvidence() { return EVIDENCE.is_open() && EVIDENCE.Records() == 0; }

rt::Status ItemEvidence(uint32_t item_ref, std::vector<EvidencePiece>* out) {
  out->clear();
  // Most households keep no evidence: a schedule of a million items then
  // makes no look-up at all.
  if (KeepsNoEvidence()) return rt::Status::OK();
  // SetAt takes its starting place from the key fields in the buffer; clearing first keeps values
  // of an earlier record out of the search. The walk then ends at the first piece with another
  // reference.
  EVI.Clear();
  EVI.ITEM_REF = static_cast<int32_t>(item_ref);
  rt::Status s = EVIDENCE.SetAt(data::EvidenceRecord::ITEM_REF_KEY);
  if (!s.ok()) return s;
  return Collect(out, [item_ref] {
    return static_cast<uint32_t>(EVI.ITEM_REF.get()) == item_ref;
  });
}

rt::Status AllEvidence(std::vector<EvidencePiece>* out) {
  out->clear();
  rt::Status s = EVIDENCE.SetStart(data::EvidenceRecord::ITEM_REF_KEY);
  if (!s.ok()) return s;
  return Collect(out, [] { return true; });
}

// The record is read first because Delete acts on the current record.
rt::Status RemoveEvidence(uint32_t pointer) {
  rt::Status s = EVIDENCE.GetAt(pointer);
  if (!s.ok()) return s;
  return EVIDENCE.Delete();
}

// The pieces are gathered before the first delete, so the walk never runs over a key that is
// changing. A failure stops the loop, and records deleted by then stay deleted.
rt::Status RemoveItemEvidence(uint32_t item_ref) {
  std::vector<EvidencePiece> pieces;
  rt::Status s = ItemEvidence(item_ref, &pieces);
  for (size_t i = 0; s.ok() && i < pieces.size(); ++i)
    s = RemoveEvidence(pieces[i].pointer);
  return s;
}

EvidenceSummary Summarise(const std::vector<EvidencePiece>& pieces) {
  EvidenceSummary sum;
  for (const EvidencePiece& p : pieces) {
    ++sum.pieces;
    if (p.kind == uint8_t(data::EvidenceKind::kReceipt)) sum.receipt = true;
    if (p.kind == uint8_t(data::EvidenceKind::kPhoto)) sum.photo = true;
  }
  return sum;
}

rt::StoredState StoredStateOf(const EvidencePiece& piece) {
  return Store().Verify(piece.stored_name, piece.size);
}

// The set of used names is complete before anything is removed. *removed counts stored files only,
// not temporaries, and after a failed removal it still tells how many went.
rt::Status SweepUnusedFiles(int* removed) {
  *removed = 0;
  if (!EVIDENCE.is_open())
    return rt::Status(rt::kFileNotOpen, "EVIDENCE.DAT is not open");
  std::set<std::string> used;
  rt::Status s = UsedNames(&used);
  if (!s.ok()) return s;
  rt::EvidenceStore store = Store();
  std::vector<std::string> stored, others;
  s = store.List(&stored, &others);
  if (!s.ok()) return s;
  for (const std::string& name : stored) {
    // A name in use is skipped without reading its file; an unused one has to match its hash
    // before it may go.
    if (used.count(name) || !store.HoldsItsName(name)) continue;
    s = store.Remove(name);
    if (!s.ok()) return s;
    ++*removed;
  }
  for (const std::string& name : others) {
    if (!rt::EvidenceStore::IsLeftover(name)) continue;
    s = store.Remove(name);
    if (!s.ok()) return s;
  }
  return rt::Status::OK();
}

// Only "not found" means gone. Any other failure is returned with *gone false, so an unreadable
// item is not reported as deleted.
rt::Status ItemIsGone(uint32_t item_ref, bool* gone) {
  rt::Status s = GetItemByRef(item_ref);
  *gone = s.code() == rt::kRecordNotFound;
  return *gone ? rt::Status::OK() : s;
}

rt::Status CheckStore(StoreReport* report) {
  *report = StoreReport();
  std::vector<EvidencePiece> pieces;
  rt::Status s = AllEvidence(&pieces);
  if (!s.ok()) return s;
  // The pieces come by item reference: each reference is looked up once.
  for (size_t i = 0; data::ITEM.is_open() && i < pieces.size(); ++i) {
    const uint32_t ref = pieces[i].item_ref;
    // With references 3, 3, 5 the second 3 is skipped.
    if (i > 0 && pieces[i - 1].item_ref == ref) continue;
    bool gone = false;
    s = ItemIsGone(ref, &gone);
    if (!s.ok()) return s;
    if (gone) report->without_item.push_back(ref);
  }
  rt::EvidenceStore store = Store();
  std::set<std::string> used;
  for (const EvidencePiece& p : pieces) {
    // Records can share a stored file: it is verified once, against the size in the first record
    // that names it. The set filled here also decides below which files are unused.
    if (!used.insert(p.stored_name).second) continue;
    switch (store.Verify(p.stored_name, p.size)) {
      case rt::StoredState::kMissing:
        report->missing.push_back(p.stored_name);
        break;
      case rt::StoredState::kChanged:
        report->changed.push_back(p.stored_name);
        break;
      case rt::StoredState::kSound:
        break;
    }
  }
  std::vector<std::string> stored, others;
  s = store.List(&stored, &others);
  if (!s.ok()) return s;
  for (const std::string& name : stored) {
    if (used.count(name)) continue;
    (store.HoldsItsName(name) ? report->unreferenced : report->foreign)
        .push_back(name);
  }
  for (const std::string& name : others) {
    (rt::EvidenceStore::IsLeftover(name) ? report->unreferenced
                                         : report->foreign)
        .push_back(name);
  }
  return rt::Status::OK();
}

rt::Status ItemsMissingProof(int64_t over, std::vector<uint32_t>* items) {
  items->clear();
  rt::Status s = data::ITEM.SetStart(data::ItemRecord::ITEM_KEY);
  if (!s.ok()) return s;
  std::vector<EvidencePiece> pieces;
  for (;;) {
    s = data::ITEM.Next();
    if (s.code() == rt::kRecordNotAvailable) return rt::Status::OK();
    if (!s.ok()) return s;  // a short list would pass for the whole one
    // The value is tested before the evidence look-up to spare cheap items the search. An item
    // worth exactly the limit is left out.
    if (data::ITE.VALUE.get() <= over) continue;
    // This moves the EVIDENCE position but not ITEM's, so the outer walk goes on undisturbed and
    // Pointer below still belongs to this item.
    s = ItemEvidence(CurrentItemRef(), &pieces);
    if (!s.ok()) return s;
    const EvidenceSummary sum = Summarise(pieces);
    // Other kinds, such as a manual, do not count as proof. The list takes record pointers, for
    // GetAt, not the item references used for evidence.
    if (!sum.receipt && !sum.photo) items->push_back(data::ITEM.Pointer());
  }
}

}  // namespace hinv::household
