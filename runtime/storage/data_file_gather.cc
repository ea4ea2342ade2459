// Runs of a key read in slot order, and the release of the files' mapped
// pages: the reads that keep what the program holds resident small.
#include <algorithm>
#include <cstring>

#include "runtime/base/crc32c.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_file_impl.h"

namespace hinv::rt {

using file_service::BulkBusy;
using file_service::G;
using file_service::Report;

namespace {

// An entry of the run: the record it names and a checksum of its value,
// enough to find, once the record is read, that it holds another value.
struct RunEntry {
  uint32_t pointer;
  uint32_t value_crc;
};

constexpr size_t kLeavesDropEntries = 32768;

}  // namespace

std::vector<uint8_t> DataFile::Impl::RunPrefix(int key, int parts) const {
  const KeyCodec& codec = codecs_[key - 1];
  std::vector<uint8_t> value(codec.value_len());
  codec.EncodeValue(buf_->data(), value.data());
  value.resize(codec.PrefixLen(parts));
  return value;
}

bool DataFile::Impl::InRun(int key, const std::vector<uint8_t>& prefix) const {
  const KeyCodec& codec = codecs_[key - 1];
  std::vector<uint8_t> value(codec.value_len());
  codec.EncodeValue(buf_->data(), value.data());
  return std::memcmp(value.data(), prefix.data(), prefix.size()) == 0;
}

// First the entries, from the tree alone; then their records in slot order.
// Each check the walk in key order makes of an entry (Cursor::CheckEntry)
// is made here too, and where one fails the walk is left to meet it.
Status DataFile::Impl::GatherRun(int key, int parts, const RunVisitor& begin,
                                 const RunVisitor& visit, bool* gathered) {
  *gathered = false;
  if (!usable() || !ValidKey(key) || !keys_ok_ || !damage_.ok())
    return Status::OK();
  if (!keys_->Trim().ok()) return Status::OK();
  const KeyCodec& codec = codecs_[key - 1];
  const size_t prefix_len = codec.PrefixLen(parts);
  const size_t value_len = codec.value_len();
  const std::vector<uint8_t> bound = codec.Entry(buf_->data(), 0);
  BTree& tree = keys_->tree(key - 1);
  StartWalk();
  keys_->SetLongWalk(true);  // the leaves in place, given back as it goes
  std::vector<RunEntry> run;
  BTree::Cursor c;
  bool ok = false;
  Status s = tree.SeekFirst(bound.data(), true, &c, &ok);
  while (s.ok() && ok) {
    const uint8_t* entry = nullptr;
    if (!(s = tree.EntryAt(c, &entry)).ok()) break;
    if (std::memcmp(entry, bound.data(), prefix_len) != 0) break;
    run.push_back({KeyCodec::PointerOf(entry, codec.entry_len()),
                   Crc32c(entry, value_len)});
    // The leaves walked are given back as the walk goes: a large group's
    // take megabytes. The cursor names its leaf by number, not address.
    if (run.size() % kLeavesDropEntries == 0) keys_->DropMapped();
    s = tree.Step(&c, 1, &ok);
  }
  keys_->SetLongWalk(false);
  keys_->DropMapped();
  if (!s.ok()) return Status::OK();
  std::sort(run.begin(), run.end(), [](const RunEntry& a, const RunEntry& b) {
    return a.pointer < b.pointer;
  });
  for (size_t i = 0; i < run.size(); ++i) {
    const uint32_t p = run[i].pointer;
    if (p == 0 || p > store_.count() || (i > 0 && p == run[i - 1].pointer))
      return Status::OK();
  }
  cursor_.Clear();
  begin();
  std::vector<uint8_t> value(value_len);
  bool sound = true;
  for (const RunEntry& e : run) {
    SlotState st;
    if (!store_.ReadInRun(e.pointer, &st).ok() || st == SlotState::kDeleted) {
      sound = false;
      break;
    }
    if (st != SlotState::kLive) continue;  // a damaged record: passed over
    codec.EncodeValue(store_.record(), value.data());
    if (Crc32c(value.data(), value_len) != e.value_crc) {
      sound = false;
      break;
    }
    buf_->CopyFrom(store_.record());
    current_ = e.pointer;
    visit();
  }
  store_.EndRun();
  *gathered = sound;
  return Status::OK();
}

Status DataFile::VisitKeyRun(int key, int parts, const RunVisitor& begin,
                             const RunVisitor& visit) {
  if (impl_->bulk()) return Report(BulkBusy());
  const std::vector<uint8_t> start = buffer().Snapshot();
  bool gathered = false;
  Status s = impl_->GatherRun(key, parts, begin, visit, &gathered);
  if (gathered) return Report(s);
  // The walk in key order, which meets damage where Next() always does.
  begin();
  buffer().CopyFrom(start.data());
  if (!(s = SetAt(key)).ok()) return s;
  const std::vector<uint8_t> prefix = impl_->RunPrefix(key, parts);
  for (;;) {
    if (!(s = Next()).ok()) break;
    if (!impl_->InRun(key, prefix)) break;
    visit();
  }
  return s.code() == kRecordNotAvailable ? Report(Status::OK()) : s;
}

}  // namespace hinv::rt
