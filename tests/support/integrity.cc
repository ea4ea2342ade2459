/*
 * Reads data files back in several ways and compares the results. A physical scan collects the
 * live records into a FileImage, and that image is then the yardstick for every key: its entries
 * in order and, for unique keys, a lookup of each record. Around this, OpenAndCheck opens a file
 * with the program's own recovery steps, runs the check, closes it and opens it again. The checks
 * report by text, where an empty string means no problem, and stop at the first one found. They
 * move the file's position and overwrite its record buffer.
 */
#include "tests/support/integrity.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "data/files.h"
#include "runtime/storage/data_layout.h"
#include "runtime/storage/key_codec.h"
#include "runtime/storage/record.h"

namespace hinv::testing {

using rt::DataFile;
using rt::KeyCodec;
using rt::Status;

namespace {

std::string Num(uint64_t v) { return std::to_string(v); }

// Builds the entries the key ought to hold from the image, sorts them and walks the key beside
// that list. Keys count from 0 here but from 1 in the file service, hence k + 1.
std::string CheckKey(DataFile& f, int k, const FileImage& img, bool backward) {
  const rt::FileDef& def = f.def();
  KeyCodec codec(def, def.keys[k]);
  std::vector<std::vector<uint8_t>> want;
  for (size_t i = 0; i < img.slots.size(); ++i)
    want.push_back(codec.Entry(
        reinterpret_cast<const uint8_t*>(img.records[i].data()), img.slots[i]));
  std::sort(want.begin(), want.end());
  std::string name(def.keys[k].name);
  Status s = f.SetStart(k + 1);
  if (!s.ok()) return name + ": SetStart failed: " + s.text();
  size_t n = 0;
  rt::RecordBuffer& buf = f.buffer();
  for (;;) {
    s = f.Next();
    if (s.code() == rt::kRecordNotAvailable) break;
    if (!s.ok()) return name + ": Next failed: " + s.text();
    // Must come before want[n] is read, since a key with surplus entries would run past the end of
    // the list.
    if (n >= want.size()) return name + ": more entries than records";
    if (codec.Entry(buf.data(), f.Pointer()) != want[n])
      return name + ": entry " + Num(n) + " out of order or not the record";
    ++n;
  }
  // The walk may also end early, when the key lacks entries for some records.
  if (n != want.size())
    return name + ": " + Num(n) + " entries for " + Num(want.size()) +
           " records";
  if (!backward) return "";
  // Backwards the same entries.
  s = f.SetEnd(k + 1);
  if (!s.ok()) return name + ": SetEnd failed: " + s.text();
  // Counts down without going below zero: three entries give 2, 1, 0, and an empty list skips the
  // loop.
  for (size_t i = want.size(); i-- > 0;) {
    s = f.Previous();
    if (!s.ok()) return name + ": Previous failed: " + s.text();
    if (codec.Entry(buf.data(), f.Pointer()) != want[i])
      return name + ": backward entry " + Num(i) + " differs";
  }
  // One more step back has to report the end, or the key holds something in front of its first
  // expected entry.
  if (f.Previous().code() != rt::kRecordNotAvailable)
    return name + ": an entry before the first";
  return "";
}

// Loads each record into the buffer, looks it up by this key and compares key values only. Both
// entries are built with slot 0, so a hit on another slot with the same value still passes.
std::string CheckUnique(DataFile& f, int k, const FileImage& img) {
  const rt::FileDef& def = f.def();
  KeyCodec codec(def, def.keys[k]);
  if (!codec.unique()) return "";
  std::string name(def.keys[k].name);
  rt::RecordBuffer& buf = f.buffer();
  Status s;
  for (size_t i = 0; i < img.slots.size(); ++i) {
    buf.CopyFrom(reinterpret_cast<const uint8_t*>(img.records[i].data()));
    s = f.Get(k + 1);
    if (!s.ok()) return name + ": Get failed: " + s.text();
    // The first record of that value (a damaged file may hold two).
    std::vector<uint8_t> want =
        codec.Entry(reinterpret_cast<const uint8_t*>(img.records[i].data()), 0);
    if (codec.Entry(buf.data(), 0) != want)
      return name + ": Get found slot " + Num(f.Pointer()) +
             " of another value than slot " + Num(img.slots[i]);
  }
  return "";
}

}  // namespace

std::string CheckOpenFile(DataFile& f, FileImage* image) {
  FileImage local;
  FileImage& img = image ? *image : local;
  // Drops what an earlier check left in the caller's image, including its damaged list.
  img = FileImage();
  std::string label(f.def().label);
  Status s = f.SetPhysical();
  if (!s.ok()) return label + ": SetPhysical failed: " + s.text();
  rt::RecordBuffer& buf = f.buffer();
  for (;;) {
    s = f.Next();
    if (s.code() == rt::kRecordNotAvailable) break;
    if (!s.ok()) return label + ": physical Next failed: " + s.text();
    // Slots must strictly rise, so a slot that is delivered twice is caught here too.
    if (!img.slots.empty() && f.Pointer() <= img.slots.back())
      return label + ": physical order goes back";
    img.slots.push_back(f.Pointer());
    img.numbers.push_back(f.Number());
    img.records.emplace_back(reinterpret_cast<const char*>(buf.data()),
                             buf.size());
    // The same record by its pointer (a sample: it is the same read).
    if (img.slots.size() % 61 == 1) {
      // The copy is needed because GetAt reads into the same buffer. The sample takes the 1st,
      // 62nd, 123rd record and so on, and leaves the scan at the slot it was on.
      std::string got = img.records.back();
      if (!f.GetAt(img.slots.back()).ok() ||
          std::memcmp(buf.data(), got.data(), got.size()) != 0)
        return label + ": GetAt differs from the physical read";
    }
    if (img.slots.size() > 10'000'000) return label + ": endless scan";
  }
  if (f.Records() != img.slots.size())
    return label + ": Records() " + Num(f.Records()) + " but " +
           Num(img.slots.size()) + " live slots";
  // Record numbers rise with slot order.
  for (size_t i = 0; i + 1 < img.numbers.size(); ++i)
    if (img.numbers[i] == 0 || img.numbers[i] >= img.numbers[i + 1])
      return label + ": record numbers do not rise with slot order";
  for (int k = 0; k < static_cast<int>(f.def().keys.size()); ++k) {
    // Backwards too for the first key, and always on small files.
    std::string p = CheckKey(f, k, img, k == 0 || img.slots.size() < 1000);
    // The lookups run only once the key's order has proved right, so the first message names the
    // more basic problem.
    if (p.empty()) p = CheckUnique(f, k, img);
    if (!p.empty()) return label + ": " + p;
  }
  return "";
}

Status OpenAsProgram(DataFile& f, bool create_missing, Status* opened) {
  Status s = f.Open();
  // Keeps the first status, which a rebuild or a create would otherwise hide from the caller.
  if (opened) *opened = s;
  if (s.code() == rt::kRebuildKeys) return f.BuildKeys();
  if (s.code() == rt::kFileNotFound && create_missing) return f.Create();
  return s;
}

std::string OpenAndCheck(const rt::FileDef& def, FileImage* image,
                         bool create_missing, bool allow_invalid,
                         Status* opened, size_t allowed_damaged) {
  // Declared before the file that points to it, so it is destroyed after the file.
  rt::RecordBuffer buf(def);
  DataFile f(def, &buf);
  Status s = OpenAsProgram(f, create_missing, opened);
  std::string label(def.label);
  if (!s.ok()) {
    if (allow_invalid && s.code() == rt::kInvalidFile) return "";
    return label + ": open as the program does failed: " + Num(s.code()) + " " +
           s.text();
  }
  std::string p = CheckOpenFile(f, image);
  // Set only now, because CheckOpenFile empties the image when it starts.
  if (image) image->damaged = f.DamagedSlots();
  // A crash or a damaged key file never makes a record look damaged.
  if (p.empty() && f.DamagedSlots().size() > allowed_damaged)
    p = label + ": " + Num(f.DamagedSlots().size()) +
        " damaged slots, the first " + Num(f.DamagedSlots()[0]);
  uint32_t records = f.Records();
  // Closes even after a problem, but a close error never replaces the earlier message.
  s = f.Close();
  if (p.empty() && !s.ok()) p = label + ": close failed: " + s.text();
  if (!p.empty()) return p;
  // A second open must find the keys clean and the same records.
  s = f.Open();
  // This is a plain Open, so a request to rebuild the keys, which the first open would have met,
  // counts as a failure here.
  if (!s.ok())
    return label + ": reopen after a clean close gives " + Num(s.code()) + " " +
           s.text();
  if (f.Records() != records) p = label + ": reopen finds another count";
  f.Close();
  return p;
}

// The slots must be listed just as DamagedSlots() gives them, since the two lists are compared
// whole. A slot named twice would be flipped back. On success f is left open.
std::string DamageSlots(DataFile& f, const std::vector<uint32_t>& slots) {
  const std::string path = f.path();
  const size_t slot_size = f.def().record_length + rt::kSlotOverhead;
  if (f.is_open()) f.Close();
  std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
  for (uint32_t slot : slots) {
    // The middle byte of the record.
    const std::streamoff at = rt::kDataHeaderSize +
                              std::streamoff{slot - 1} * slot_size +
                              rt::kSlotOverhead + f.def().record_length / 2;
    // Slot numbers start at 1, so slot 1 lies right behind the header and slot 3 lies two slot
    // sizes further on.
    char c = 0;
    io.seekg(at);
    io.get(c);
    // Reading moved the position on by one byte, and a file stream needs a seek between reading
    // and writing.
    io.seekp(at);
    io.put(char(c ^ 0x10));
  }
  io.close();
  // Stream errors stick, so this one test covers the open, each seek, read and write, and the
  // close.
  if (!io) return path + ": could not damage it";
  Status s = OpenAsProgram(f, false);
  if (!s.ok()) return path + ": open after the damage gives " + s.text();
  if (f.DamagedSlots() != slots)
    return path + ": the open found " + Num(f.DamagedSlots().size()) +
           " damaged slots";
  return "";
}

std::string CheckAllFiles(bool create_missing) {
  const rt::FileDef* defs[] = {&data::ItemDef(),     &data::InsurersDef(),
                               &data::OwnersDef(),   &data::PoliciesDef(),
                               &data::LocationDef(), &data::CoverDef()};
  for (const rt::FileDef* d : defs) {
    // Uses the strict defaults: an invalid file or a single damaged slot is a problem.
    std::string p = OpenAndCheck(*d, nullptr, create_missing);
    if (!p.empty()) return p;
  }
  return "";
}

}  // namespace hinv::testing
