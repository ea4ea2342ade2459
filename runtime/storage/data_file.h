// The file service: one indexed data file of fixed-length records with its
// keys. Every call that returns a Status also leaves it in the error state
// (ErrorCode(), ErrorText()); the queries (Records, AtEnd, AtBeginning,
// Pointer, Duplicate) leave the error state alone. A call on a file that is
// not open is 37. Layouts and crash safety: docs/DATA_FILE.md,
// docs/KEY_FILE.md.
//
// Record pointers are slot numbers counted from 1; physical order is slot
// order. Keys are numbered from 1 in the order of the FileDef.
//
// Sequential reading: a Set* call positions the file; Next() and Previous()
// then read records into the buffer. After SetAt(key), Next() returns the
// first entry not below the buffer's key value and Previous() the last entry
// not above it; after a read, Next() and Previous() return the neighbours of
// the record read. Skip(n) moves n entries without reading (n < 0: back).
// A Next() or Previous() that finds nothing (33) leaves the position past
// that end, so the opposite call then reads the last (or first) record.
// Get(key) reads in that key's order from then on.
#ifndef HINV_RUNTIME_STORAGE_DATA_FILE_H_
#define HINV_RUNTIME_STORAGE_DATA_FILE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/status.h"
#include "runtime/storage/env.h"
#include "runtime/storage/file_def.h"
#include "runtime/storage/record.h"

namespace hinv::rt {

class DataFile {
 public:
  // The file lives at dir/def.file_name; buffer is its global record buffer.
  DataFile(const FileDef& def, RecordBuffer* buffer);
  ~DataFile();  // closes cleanly if open
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  const FileDef& def() const;
  RecordBuffer& buffer();
  bool is_open() const;
  // Open for reading only: a sound file that cannot be written here
  // (read-only media, a read-only folder, a file of another user). Reads
  // work; keys that must be rebuilt are built in memory for the session;
  // every write and reorganisation is refused with ReadOnlyRefusal() and
  // changes nothing.
  bool read_only() const;
  // Host path of the data file, e.g. "./ITEM.DAT".
  std::string path() const;

  // Where files live and which Env reaches them (default: ".", Env::Default).
  static void SetDirectory(const std::string& dir);
  static const std::string& directory();
  static void SetEnv(Env* env);
  static Env* env();  // the Env set, or Env::Default()
  // Takes the current folder for this program (every Open and Create does
  // it first); 45 "in use by another program" when another program has it.
  // Held until the program moves to another folder with none of its files
  // open, or ends.
  static Status TakeFolder();
  // The owner string for owner-protected files (default from HINV_OWNER).
  static void SetOwner(const std::string& owner);

  // A file that exists but cannot be opened for writing is opened for
  // reading (see read_only()).
  // 2 when the file does not exist, 45 when it is not a sound file of this
  // layout (or of an older version of it that the FileDef upgrades; one of
  // a newer version is refused), not a regular file (a link, dangling or not, a
  // FIFO, a device, a folder: left as it is) or in use by another program (text
  // names the reason), 46 when the keys must be rebuilt (the data file is then
  // open, the keys unusable until BuildKeys: key calls and writes give 46,
  // physical reads work), 51 when this program already has it open.
  Status Open();
  // Creates the file empty and leaves it open; only a missing file.
  Status Create();
  // Rebuilds every key from the data; leaves the file open.
  Status BuildKeys();
  // Compacts the data (drops deleted slots, keeps slot order) and rebuilds
  // the keys. A file that was open stays open (so a following Open() is 51),
  // one that was closed is opened for the work and closed again.
  Status Reorganise();
  // Writes the keys back and marks them clean. Idempotent.
  Status Close();

  // Damaged keys. Every key page is checked as it is read, and every walk
  // for order, links and length; a key entry must name a live record with
  // its value. What fails is 47 (kKeysDamaged, the text says what was
  // found) where it is met: the keys are then unusable (46) until
  // BuildKeys, and the key file is left dirty, so that the next open
  // rebuilds them if this session does not.
  //
  // The handler, when set, is called at once with the file and the damage,
  // before the call that met it returns; it is meant to rebuild the keys
  // (BuildKeys) and may show that it does. When the keys are sound
  // afterwards the call is made again and its result returned, so that the
  // caller goes on where it was; a write that was already done is not
  // repeated. Without a handler, or when the rebuild fails, the call
  // returns the 47 and the file's keys stay unusable.
  using KeysDamagedHandler = void (*)(DataFile& file, const Status& damage);
  static void SetKeysDamagedHandler(KeysDamagedHandler handler);
  // Reads every page of every key and checks the trees as a whole
  // (checksums, order, separators, the leaf chain both ways, entry counts):
  // 47 when damaged (the handler is not called), 46 when the keys are not
  // usable.
  Status VerifyKeys();

  uint32_t Records() const;         // live records
  uint32_t Records(int key) const;  // entries of a key (the same number)

  // Positioning.
  Status SetStart(int key);                 // before the first entry of the key
  Status SetEnd(int key);                   // after the last entry of the key
  Status SetAt(int key);                    // at the buffer's key value
  Status SetAt(int key, uint32_t pointer);  // at key value and record
  Status SetPhysical();                     // before slot 1, physical order
  Status SetPhysical(uint32_t pointer);     // at a slot, physical order

  // Sequential reads in the order last set; 33 past either end.
  Status Next();
  Status Previous();
  // Whether Next() (Previous()) would find nothing (33); false when the
  // look ahead failed otherwise, so that the read that follows returns the
  // failure instead of the end being taken for it.
  bool AtEnd() const;
  bool AtBeginning() const;
  Status Skip(int n);

  // A run of a key read in slot order, for totals and counts over a group
  // of records that lie all over the file. The run is the entries that
  // SetAt(key) and then Next() find, for as long as their first `parts`
  // components equal the buffer's: visit is called with each of their live
  // records in the buffer (and current), in slot order, not the key's.
  // The entries are read first and the records then in one pass in slot
  // order, so that the walk maps little of the file and leaves little
  // resident. begin is called before the first visit. Whatever would stop
  // the walk in key order (damaged keys, a failed read) makes this one
  // start again as that walk (begin called again), so that the damage is
  // met, handled and returned where Next() meets it; the records visited
  // are then those of the walk in key order up to it. OK at the end of the
  // run. Leaves no reading position set.
  using RunVisitor = std::function<void()>;
  Status VisitKeyRun(int key, int parts, const RunVisitor& begin,
                     const RunVisitor& visit);

  // Random reads: the first record whose key value equals the buffer's, or
  // the record in a slot (pointer 0 releases the current record). 35 when
  // there is none. The record read becomes the current record.
  Status Get(int key);
  Status GetAt(uint32_t pointer);
  uint32_t Pointer() const;  // current record, 0 = none

  // Writes. Each is on disk (fdatasync) when it reports success. Change and
  // Delete without a current record: 33. A write that fails is undone; when
  // the undo fails too, the write and every later call on the file (reads,
  // positioning, writes, keys) are refused with 90 "MUST BE REOPENED:
  // restart HINV: " and the first error's text (its start fits a form's
  // message line), until Close, which makes the undo again (and returns
  // that refusal when it fails).
  Status Add();     // the buffer as a new record; it becomes current
  Status Change();  // the current record replaced by the buffer
  Status Delete();  // the current record

  // Stable record numbers. Every record has a number from 1 that names it
  // for as long as it exists: given at Add from a counter of the file that
  // never goes back (numbers rise with slot order), kept by Change,
  // Reorganise and the upgrade of an older file, never given twice, even
  // after the record is deleted and the file reorganised.
  uint32_t Number() const;  // of the current record, 0 = none
  // Reads the record with that number and makes it current; 35 when no
  // live record has it.
  Status GetNumber(uint32_t number);
  // Adds the buffer as a new record with that number (import, restore):
  // refused (33) unless it is above every number the file has used. In a
  // bulk load it appends, as Add does there.
  Status AddNumbered(uint32_t number);

  // Damaged records: slots whose checksum fails. They are never returned
  // as records, never counted and never dropped. The damaged slots found
  // at open, in slot order (empty when none, or when the file is closed).
  const std::vector<uint32_t>& DamagedSlots() const;
  // The format the last Open upgraded the file from (0: none). The upgrade
  // happens once: the file is of the current format afterwards.
  uint32_t UpgradedFrom() const;
  // The layout version (FileDef::version) the last Open upgraded the file
  // from (0: none), once as well.
  uint16_t VersionUpgradedFrom() const;
  // How many damaged slots the last Reorganise took out of the file and
  // kept, whole, at the end of NAME.BAD beside it.
  uint32_t KeptInBad() const;

  // Whether the buffer's value of a unique key is held by a record other
  // than the current one.
  bool Duplicate(int key) const;

  // Filling a file with many records at once (demo data, benchmarks). After
  // BeginBulkLoad, Add only appends the buffer's record, in large writes:
  // nothing is synced, no key is kept and no unique key is checked, so a
  // file with a unique key is refused (33). Every other call but Records,
  // Pointer, AddNumbered, is_open and Close is 33 until EndBulkLoad, which
  // writes the rest, syncs once and builds the keys: only then are the
  // records on disk.
  // Close ends a bulk load the same way. A crash in between leaves the file
  // sound, with some or all of the records, and its keys to be rebuilt (46).
  Status BeginBulkLoad();
  Status EndBulkLoad();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Closes every open data file cleanly (program end, stop service, signals).
void CloseAllFiles();

// The one refusal of a write to a file opened for reading only: "READ ONLY:
// cannot be changed" (errno EROFS), short enough for a form's message line.
Status ReadOnlyRefusal();
// Whether a failure to open a file for writing means that it can only be
// read here (read-only media or folder, no permission).
bool CannotWriteHere(const Status& s);

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_DATA_FILE_H_
