/*
 * Translates between the structures of a data file and their bytes on disk: the header page, the
 * two copies of the state that changes, the self-description of the record layout, and single
 * slots. Numbers are little-endian, and headers, state copies and numbered slots each carry a CRC
 * that is computed last and checked before their contents are used. A reader decodes the header
 * first and then passes the description found in it on to be matched or decoded. The coding
 * functions keep no state between calls, so each encoder and its decoder must agree on every
 * offset.
 */
#include "runtime/storage/data_layout.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#include "runtime/base/crc32c.h"
#include "runtime/base/little_endian.h"

namespace hinv::rt {

namespace {

constexpr char kDataMagic[8] = {'H', 'I', 'N', 'V', 'D', 'A', 'T', 0x1A};
// The first free byte after the 32-byte verifier at 48, and still below the description, so the
// header's CRC covers it.
constexpr size_t kNumberFloorAt = 80;
constexpr size_t kDescriptionAt = 128;
constexpr char kMutableMagic[4] = {'H', 'M', 'U', 'T'};
// The size of one field's entry: type 1, name 16, offset 2, width 2, precision 1, decimals 1 and
// four zero bytes. EncodeDescription must write exactly this many, because the decoder steps by
// it.
constexpr size_t kFieldEntry = 27;
constexpr size_t kNameWidth = 16;

// Appends a little-endian word.
void Append16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
// Fills with blanks up to the width and cuts off what is longer, so the next item starts at a
// fixed place: "RECORD" in 12 bytes is followed by six blanks.
void PutText(std::vector<uint8_t>& v, std::string_view s, size_t width) {
  for (size_t i = 0; i < width; ++i)
    v.push_back(i < s.size() ? uint8_t(s[i]) : uint8_t(' '));
}
std::string Text(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Equal definitions must give equal bytes, since MatchDescription compares them as they are. The
// fixed part is 26 bytes, each field adds 27, and each key adds 19 and 6 more for each component.
std::vector<uint8_t> EncodeDescription(const FileDef& def) {
  std::vector<uint8_t> v;
  v.push_back(def.attr);
  Append16(v, def.version);  // the layout version
  Append16(v, 0);            // a reserved word
  Append16(v, uint16_t(def.fields.size()));
  Append16(v, uint16_t(def.record_length + kDescribedOverhead));
  Append16(v, uint16_t(def.keys.size()));
  PutText(v, "RECORD", 12);
  PutText(v, def.prefix, 3);
  for (const FieldDef& f : def.fields) {
    v.push_back(uint8_t(f.type));
    PutText(v, f.name, kNameWidth);
    Append16(v, f.offset);
    Append16(v, f.width);
    v.push_back(f.precision);
    v.push_back(f.decimals);
    for (int i = 0; i < 4; ++i) v.push_back(0);
  }
  for (const KeyDef& k : def.keys) {
    v.push_back(uint8_t(k.components.size()));
    PutText(v, k.name, kNameWidth);
    v.push_back(k.attr);
    unsigned length = 0;
    // Components number the fields from 1, hence the c - 1.
    for (uint16_t c : k.components) length += def.fields[c - 1].width;
    v.push_back(uint8_t(length));
    for (uint16_t c : k.components) {
      const FieldDef& f = def.fields[c - 1];
      v.push_back(uint8_t(f.type));
      Append16(v, c);
      Append16(v, f.offset);
      v.push_back(uint8_t(f.width));
    }
  }
  return v;
}

// An empty result means the file can be used. If *older is then set, its records are of that
// version and must be upgraded first. With a definition of version 3 that has an upgrade, a stored
// 2 gives *older = 2, while a stored 4 is refused as newer.
std::string MatchDescription(const std::vector<uint8_t>& stored,
                             const FileDef& def, uint16_t* older) {
  *older = 0;
  const std::vector<uint8_t> own = EncodeDescription(def);
  if (stored == own) return "";
  const std::string differs =
      "record layout differs from " + std::string(def.label);
  if (stored.size() != own.size() || stored.size() < 3) return differs;
  // The same layout in every byte but the version word.
  std::vector<uint8_t> same = stored;
  // Bytes 1 and 2 hold the version. Making them equal in a copy lets one comparison cover all the
  // rest, so a file with any other difference is refused whatever its version.
  same[1] = own[1];
  same[2] = own[2];
  if (same != own) return differs;
  const uint16_t version = uint16_t(stored[1] | stored[2] << 8);
  if (version > def.version) {
    return std::string(def.file_name) + " is of version " +
           std::to_string(version) + ", newer than this program reads (" +
           std::to_string(def.version) + ")";
  }
  if (def.upgrade == nullptr) return differs;
  *older = version;
  return "";
}

// Checks the bytes left before each entry is read, so counts that promise too much end in false
// and not in a read past the end. On false, *out may be partly filled.
bool DecodeDescription(const uint8_t* p, size_t n, StoredDescription* out) {
  const uint8_t* end = p + n;
  if (n < 26) return false;
  out->attr = p[0];
  out->words[0] = Get16(p + 1);
  out->words[1] = Get16(p + 3);
  uint16_t nfields = Get16(p + 5);
  out->stored_length = Get16(p + 7);
  uint16_t nkeys = Get16(p + 9);
  out->record_name = Text(p + 11, 12);
  out->prefix = Text(p + 23, 3);
  p += 26;
  out->fields.clear();
  out->keys.clear();
  for (uint16_t i = 0; i < nfields; ++i) {
    if (end - p < ptrdiff_t(kFieldEntry)) return false;
    out->fields.push_back({p[0], Text(p + 1, kNameWidth), Get16(p + 17),
                           Get16(p + 19), p[21], p[22]});
    p += kFieldEntry;
  }
  for (uint16_t i = 0; i < nkeys; ++i) {
    if (end - p < 19) return false;
    StoredKey k;
    uint8_t ncomp = p[0];
    k.name = Text(p + 1, kNameWidth);
    k.attr = p[17];
    k.length = p[18];
    p += 19;
    for (uint8_t c = 0; c < ncomp; ++c) {
      if (end - p < 6) return false;
      k.components.push_back({p[0], Get16(p + 1), Get16(p + 3), p[5]});
      p += 6;
    }
    out->keys.push_back(std::move(k));
  }
  // Bytes left over are an error too. One field and one key of one component must come to exactly
  // 26 + 27 + 19 + 6 = 78.
  return p == end;
}

// The slot number is not stored in the slot but goes into the CRC, so a slot's bytes found at
// another slot's place do not pass. The stored CRC itself is left out of the sum.
uint32_t NumberedSlotCrc(uint32_t slot, const uint8_t* bytes,
                         size_t slot_size) {
  // The slot number (little endian) and the state byte, then the rest.
  return Crc32cPrefixed(uint64_t{slot} | uint64_t{bytes[0]} << 32, 5,
                        bytes + kSlotNumberAt, slot_size - kSlotNumberAt);
}

// Needs room for slot_size bytes in out, and a record of slot_size less the overhead. The CRC
// comes last because it covers the number and the record.
void MakeNumberedSlot(uint32_t slot, uint8_t state, uint32_t number,
                      const uint8_t* record, size_t slot_size, uint8_t* out) {
  out[0] = state;
  Put32(out + kSlotNumberAt, number);
  std::memcpy(out + kSlotOverhead, record, slot_size - kSlotOverhead);
  Put32(out + kSlotCrcAt, NumberedSlotCrc(slot, out, slot_size));
}

namespace {
bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}
}  // namespace

// A live or deleted slot needs a matching CRC and a number other than 0. A slot counts as free
// only when every byte is zero, so a zero state byte followed by anything else is damage.
SlotKind ClassifyNumberedSlot(uint32_t slot, const uint8_t* bytes,
                              size_t slot_size) {
  if (bytes[0] == kSlotLive || bytes[0] == kSlotDeleted) {
    if (Get32(bytes + kSlotCrcAt) == NumberedSlotCrc(slot, bytes, slot_size) &&
        SlotNumber(bytes) != 0)
      return bytes[0] == kSlotLive ? SlotKind::kLive : SlotKind::kDeleted;
    return SlotKind::kDamaged;
  }
  return bytes[0] == 0 && AllZero(bytes, slot_size) ? SlotKind::kFree
                                                    : SlotKind::kDamaged;
}

SlotKind ClassifyFirstFormatSlot(uint32_t slot, const uint8_t* bytes,
                                 size_t slot_size) {
  uint8_t no[4];
  Put32(no, slot);
  if (bytes[0] == kSlotLive || bytes[0] == kSlotDeleted) {
    // The CRC of the slot number is the starting value for the CRC of the record, which ties the
    // record to its place. This format keeps the result at byte 1 and has no record number to
    // check.
    uint32_t crc = Crc32c(bytes + kFirstFormatSlotOverhead,
                          slot_size - kFirstFormatSlotOverhead, Crc32c(no, 4));
    if (Get32(bytes + 1) == crc)
      return bytes[0] == kSlotLive ? SlotKind::kLive : SlotKind::kDeleted;
    return SlotKind::kDamaged;
  }
  return AllZero(bytes, slot_size) ? SlotKind::kFree : SlotKind::kDamaged;
}

// Fills 32 bytes: the CRC at 28 covers everything before it, so a copy written only in part is
// recognised.
void EncodeMutable(const MutableState& m, uint8_t* out) {
  std::memcpy(out, kMutableMagic, 4);
  Put64(out + 4, m.seq);
  Put64(out + 12, m.epoch);
  Put32(out + 20, m.settled);
  Put32(out + 24, m.next_number);
  Put32(out + 28, Crc32c(out, 28));
}

bool DecodeMutable(const uint8_t* in, MutableState* m, uint32_t format) {
  if (std::memcmp(in, kMutableMagic, 4) != 0) return false;
  // The first format's copy: magic, sequence, epoch, CRC.
  size_t crc_at = format == 1 ? 20 : 28;
  if (Get32(in + crc_at) != Crc32c(in, crc_at)) return false;
  m->seq = Get64(in + 4);
  m->epoch = Get64(in + 12);
  // The first format has neither value, so they take their starting ones: nothing settled, and 1
  // as the next number.
  m->settled = format == 1 ? 0 : Get32(in + 20);
  m->next_number = format == 1 ? 1 : Get32(in + 24);
  return true;
}

// Takes the valid copy with the higher sequence number. If the write of number 2 to copy 0 is cut
// short, its CRC fails and copy 1 with number 1 still serves. With neither valid, *m is left
// alone.
bool PickMutable(const uint8_t* page, MutableState* m, uint32_t format) {
  MutableState a, b;
  bool ok_a = DecodeMutable(page + kMutableOffset[0], &a, format);
  bool ok_b = DecodeMutable(page + kMutableOffset[1], &b, format);
  if (!ok_a && !ok_b) return false;
  *m = (ok_a && (!ok_b || a.seq >= b.seq)) ? a : b;
  return true;
}

std::vector<uint8_t> EncodeHeader(const DataHeader& h, uint64_t epoch,
                                  uint32_t settled, uint32_t next_number) {
  std::vector<uint8_t> pg(kDataHeaderSize, 0);
  std::memcpy(pg.data(), kDataMagic, 8);
  // The current format is written whatever h.format holds, so a file that is rewritten comes out
  // in it.
  Put32(pg.data() + 8, kDataFormat);
  Put32(pg.data() + kNumberFloorAt, h.number_floor);
  Put32(pg.data() + 12, kDataHeaderSize);
  Put32(pg.data() + 16, h.slot_size);
  Put32(pg.data() + 20, uint32_t(h.description.size()));
  Put64(pg.data() + 24, h.file_id);
  std::memcpy(pg.data() + 32, h.salt, 16);
  std::memcpy(pg.data() + 48, h.verifier, 32);
  std::memcpy(pg.data() + kDescriptionAt, h.description.data(),
              h.description.size());
  // The CRC follows the description directly and covers all before it, so those fields must be
  // filled in by now. The state copies are outside it, as they are rewritten later without the
  // header.
  size_t crc_at = kDescriptionAt + h.description.size();
  Put32(pg.data() + crc_at, Crc32c(pg.data(), crc_at));
  // Copy seq % 2 holds sequence number seq: the next write (seq 2) goes to
  // copy 0, the older one.
  EncodeMutable({0, epoch, settled, next_number},
                pg.data() + kMutableOffset[0]);
  EncodeMutable({1, epoch, settled, next_number},
                pg.data() + kMutableOffset[1]);
  return pg;
}

// The order of the checks decides the reason given: five bytes of anything are "not a HINV data
// file", while the first 1000 bytes of a real one are truncated. *h is filled only on success, and
// *reason only on failure.
bool DecodeHeader(const uint8_t* pg, size_t n, DataHeader* h,
                  std::string* reason) {
  if (n == 0) {
    *reason = "file is empty";
    return false;
  }
  if (n < 8 || std::memcmp(pg, kDataMagic, 8) != 0) {
    *reason = "not a HINV data file";
    return false;
  }
  if (n < kDataHeaderSize) {
    *reason = "file is truncated";
    return false;
  }
  uint32_t format = Get32(pg + 8);
  if (format > kDataFormat) {
    *reason = "made by a newer HINV (format " + std::to_string(format) + ")";
    return false;
  }
  if (format < 1 || Get32(pg + 12) != kDataHeaderSize) {
    *reason = "unknown format version";
    return false;
  }
  uint32_t desc_len = Get32(pg + 20);
  // The length is limited before it serves as an offset, or a damaged one would lead the CRC check
  // outside the page. The 4 leaves room for the CRC itself.
  if (desc_len > kJournalOffset - kDescriptionAt - 4 ||
      Get32(pg + kDescriptionAt + desc_len) !=
          Crc32c(pg, kDescriptionAt + desc_len)) {
    *reason = "header is damaged";
    return false;
  }
  h->format = format;
  h->number_floor = format == 1 ? 0 : Get32(pg + kNumberFloorAt);
  h->slot_size = Get32(pg + 16);
  h->file_id = Get64(pg + 24);
  std::memcpy(h->salt, pg + 32, 16);
  std::memcpy(h->verifier, pg + 48, 32);
  h->description.assign(pg + kDescriptionAt, pg + kDescriptionAt + desc_len);
  return true;
}

// A SHA-256 digest of a fixed label, the salt and the owner string. The header keeps salt and
// digest, so the string can be checked by computing the digest again. Another salt gives the same
// owner another digest.
void OwnerVerifier(const uint8_t salt[16], const std::string& owner,
                   uint8_t out[32]) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int len = 32;
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, "HINV owner", 10);
  EVP_DigestUpdate(ctx, salt, 16);
  EVP_DigestUpdate(ctx, owner.data(), owner.size());
  EVP_DigestFinal_ex(ctx, out, &len);
  EVP_MD_CTX_free(ctx);
}

void RandomBytes(uint8_t* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) {
    // The generator failed: fall back to the clock; ids need only differ.
    uint64_t t =
        static_cast<uint64_t>(time(nullptr)) ^ reinterpret_cast<uintptr_t>(out);
    for (size_t i = 0; i < n; ++i) {
      t = t * 6364136223846793005ull + 1442695040888963407ull;
      // Takes the top byte, because the low bits of such a generator repeat after a short cycle.
      out[i] = uint8_t(t >> 56);
    }
  }
}

Status ReadStoredDescription(Env* env, const std::string& path,
                             StoredDescription* out) {
  // Refused as an open refuses it: only a regular file is a data file.
  FileKind kind = env->KindOf(path);
  if (kind == FileKind::kMissing)
    return Status(kFileNotFound, "File Not Found");
  if (kind != FileKind::kRegular) return NotRegularFile(kind);
  std::unique_ptr<File> file;
  Status s = env->Open(path, OpenMode::kReadOnly, &file);
  // A link that took the path's place after KindOf looked shows up here as ELOOP, and gets the
  // same answer as one seen earlier.
  if (s.sys_errno() == ELOOP) return NotRegularFile(FileKind::kLink);
  if (!s.ok()) return s;
  std::vector<uint8_t> pg(kDataHeaderSize);
  size_t got = 0;
  // A short file is no read error: the count goes to DecodeHeader, which tells an empty file from
  // a truncated one.
  if (!(s = file->ReadAt(0, pg.size(), pg.data(), &got)).ok()) return s;
  DataHeader h;
  std::string reason;
  if (!DecodeHeader(pg.data(), got, &h, &reason) ||
      !DecodeDescription(h.description.data(), h.description.size(), out)) {
    // Still empty when the header passed and only the description inside it could not be decoded.
    if (reason.empty()) reason = "header is damaged";
    return Status(kInvalidFile, "Invalid Data File: " + reason);
  }
  return Status::OK();
}

}  // namespace hinv::rt
