#include "runtime/storage/key_builder.h"

#include <algorithm>
#include <cstring>

namespace hinv::rt {

namespace {

// Entries are sorted themselves, each padded with zero bytes to a whole
// number of 8-byte words (the padding changes no order), compared word by
// word as big-endian numbers.
size_t SortStride(size_t entry_len) { return (entry_len + 7) & ~size_t{7}; }

template <size_t N>
struct SortBlob {
  uint8_t bytes[N];
  bool operator<(const SortBlob& o) const {
    for (size_t i = 0; i < N; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, bytes + i, 8);
      std::memcpy(&b, o.bytes + i, 8);
      if (a != b) return __builtin_bswap64(a) < __builtin_bswap64(b);
    }
    return false;
  }
};

template <size_t N>
void SortPadded(std::vector<uint8_t>* v) {
  auto* first = reinterpret_cast<SortBlob<N>*>(v->data());
  std::sort(first, first + v->size() / N);
}

// Longer keys than any HINV file has: sort pointers instead.
void SortByPointer(std::vector<uint8_t>* v, size_t stride) {
  size_t n = v->size() / stride;
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
  const uint8_t* base = v->data();
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(base + a * stride, base + b * stride, stride) < 0;
  });
  std::vector<uint8_t> out(v->size());
  for (size_t i = 0; i < n; ++i)
    std::memcpy(out.data() + i * stride, base + order[i] * stride, stride);
  v->swap(out);
}

// Sorts padded entries of `stride` bytes in place.
void SortEntries(std::vector<uint8_t>* v, size_t stride) {
  switch (stride) {
    case 8:
      return SortPadded<8>(v);
    case 16:
      return SortPadded<16>(v);
    case 24:
      return SortPadded<24>(v);
    case 32:
      return SortPadded<32>(v);
    case 40:
      return SortPadded<40>(v);
    case 48:
      return SortPadded<48>(v);
    case 56:
      return SortPadded<56>(v);
    case 64:
      return SortPadded<64>(v);
    default:
      return SortByPointer(v, stride);
  }
}

}  // namespace

Status KeyBuilder::Build(Env* env, const std::string& path,
                         KeyFile::State state, std::unique_ptr<KeyFile>* out,
                         uint32_t* live) {
  std::vector<uint16_t> lens;
  for (const KeyCodec& c : codecs_) lens.push_back(uint16_t(c.entry_len()));
  state_ = state;
  live_ = 0;
  pass_end_ = 0;
  // Made new under a name of its own and renamed over the old key file:
  // whatever the old name is (a link, a second name of another file) is
  // replaced, never written.
  std::string fresh = NewKeyPath(path);
  Status s;
  if (env->KindOf(fresh) != FileKind::kMissing) s = env->Remove(fresh);
  // state_ is read by KeyFile::Build after the last key's entries, when the
  // scan has filled in its live count.
  if (s.ok())
    s = KeyFile::Build(env, fresh, lens, state_, &KeyBuilder::SortedEntries,
                       this, out);
  std::vector<std::vector<uint8_t>>().swap(entries_);
  std::vector<uint8_t>().swap(live_map_);
  if (s.ok()) s = env->Rename(fresh, path);
  if (!s.ok()) {
    out->reset();
    if (env->Exists(fresh)) env->Remove(fresh);
    return s;
  }
  (*out)->Renamed(path);
  *live = live_;
  return Status::OK();
}

std::string NewKeyPath(const std::string& key_path) {
  size_t dot = key_path.rfind('.');
  size_t slash = key_path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return key_path + ".KNW";
  return key_path.substr(0, dot) + ".KNW";
}

// Scans the data once and collects the entries of keys from_key on, as many
// keys as fit in the memory budget; *to_key is one past the last collected.
Status KeyBuilder::ScanForKeys(int from_key, int* to_key) {
  constexpr size_t kBudget = 64u << 20;
  uint32_t nslots = store_->count();
  uint32_t slot_size = store_->slot_size();
  size_t per_entry = 0;
  int to = from_key;
  while (to < static_cast<int>(codecs_.size())) {
    size_t need = per_entry + SortStride(codecs_[to].entry_len()) +
                  sizeof(const uint8_t*);
    if (to > from_key && (size_t{nslots} + 1) * need > kBudget) break;
    per_entry = need;
    ++to;
  }
  *to_key = to;
  entries_.assign(codecs_.size(), {});
  for (int k = from_key; k < to; ++k)
    entries_[k].reserve(size_t{nslots} * SortStride(codecs_[k].entry_len()));
  uint32_t live = 0;
  bool first_pass = from_key == 0;
  if (first_pass) live_map_.assign(size_t{nslots} + 1, 0);
  constexpr size_t kChunkSlots = 4096;
  std::vector<uint8_t> chunk(size_t{slot_size} * kChunkSlots);
  for (uint32_t first = 1; first <= nslots; first += kChunkSlots) {
    uint32_t count = std::min<uint32_t>(kChunkSlots, nslots - first + 1);
    size_t got = 0;
    Status s = store_->file()->ReadAt(
        store_->Offset(first), size_t{count} * slot_size, chunk.data(), &got);
    if (!s.ok()) return s;
    count = static_cast<uint32_t>(std::min<size_t>(count, got / slot_size));
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* slot = chunk.data() + size_t{i} * slot_size;
      uint32_t no = first + i;
      if (first_pass)
        live_map_[no] = store_->Classify(no, slot) == SlotState::kLive;
      if (!live_map_[no]) continue;
      ++live;
      for (int k = from_key; k < to; ++k) {
        std::vector<uint8_t>& v = entries_[k];
        size_t at = v.size();
        v.resize(at + SortStride(codecs_[k].entry_len()));
        codecs_[k].EncodeEntry(slot + kSlotOverhead, no, v.data() + at);
      }
    }
  }
  live_ = live;
  state_.live = live;
  return Status::OK();
}

Status KeyBuilder::SortedEntries(void* ctx, int key,
                                 std::vector<const uint8_t*>* sorted) {
  KeyBuilder* self = static_cast<KeyBuilder*>(ctx);
  if (key == 0 || key >= self->pass_end_) {
    Status s = self->ScanForKeys(key, &self->pass_end_);
    if (!s.ok()) return s;
  }
  if (key > 0) std::vector<uint8_t>().swap(self->entries_[key - 1]);
  std::vector<uint8_t>& v = self->entries_[key];
  size_t stride = SortStride(self->codecs_[key].entry_len());
  SortEntries(&v, stride);
  size_t n = v.size() / stride;
  sorted->resize(n);
  for (size_t i = 0; i < n; ++i) (*sorted)[i] = v.data() + i * stride;
  return Status::OK();
}

}  // namespace hinv::rt
