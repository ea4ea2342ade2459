// Backups of a data folder: one compressed tar archive holding the parts
// of the folder in CarriedParts() and a MANIFEST, checked as a whole before
// anything is restored from it.
#ifndef HINV_EXCHANGE_BACKUP_H_
#define HINV_EXCHANGE_BACKUP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/manifest.h"
#include "runtime/base/status.h"
#include "runtime/storage/archive.h"
#include "runtime/storage/data_file.h"

namespace hinv::exchange {

// One part of a data folder that a backup carries: a data file (its
// records are counted and its self-description checked on restore), or a
// folder carried whole with every plain file below it (name ends in "/").
struct CarriedPart {
  std::string name;              // "ITEM.DAT", or "evidence/"
  rt::DataFile* file = nullptr;  // the data file; nullptr for a folder
  // Backups made before the evidence was kept have neither EVIDENCE.DAT
  // nor evidence/: they restore with an empty EVIDENCE.DAT.
  bool optional = false;
  bool folder() const { return file == nullptr; }
};

// Every part a backup carries, in archive order.
const std::vector<CarriedPart>& CarriedParts();

using BackupProgress = std::function<void(uint64_t done, uint64_t total)>;

struct BackupOptions {
  BackupProgress progress;
  // Stored evidence missing or changed (against the SHA-256 and size its
  // record holds) refuses the backup, unless this is set: then each such
  // file is carried as found (a missing one not at all) and named in the
  // MANIFEST, so that verify and restore say which files are damaged.
  bool allow_damaged_evidence = false;
  // When given, gets the damaged stored files found, written or not.
  std::vector<ManifestDamage>* damaged = nullptr;
};

// Writes a backup of the folder the data files stand in
// (rt::DataFile::directory()) to archive, a .tar.zst or .tar.gz. The data
// files must be open in this program (so their locks are held) and their
// keys sound: the menu's backup. `hinv backup` goes through BackupFolder.
// Refused, nothing written, when stored evidence is damaged (see
// BackupOptions).
rt::Status WriteBackup(const std::string& archive,
                       const BackupProgress& progress = nullptr);
rt::Status WriteBackup(const std::string& archive,
                       const BackupOptions& options);

// `hinv backup`: opens the data files of dir (refused when another program
// has them), writes the backup and closes them again.
rt::Status BackupFolder(const std::string& dir, const std::string& archive,
                        const BackupOptions& options = {});

// What a checked backup holds.
struct BackupContents {
  Manifest manifest;
  std::vector<rt::ArchiveEntry> entries;  // every carried file, MANIFEST aside
};

// Reads and checks a backup: every file listed with the right size and
// SHA-256, nothing unlisted, every data file's self-description and record
// count. Writes nothing. Evidence the backup names as damaged when it was
// made is in contents->manifest.damaged; it is no fault of the archive.
rt::Status ReadBackup(const std::string& archive, BackupContents* contents);

// Restores a checked backup into dir, which must be empty or not exist; a
// refused backup leaves dir as it was, and the restored folder appears
// whole or not at all.
// *damaged, when given, gets the evidence the backup names as damaged.
rt::Status RestoreBackup(const std::string& archive, const std::string& dir,
                         std::vector<ManifestDamage>* damaged = nullptr);

// The backups in folder named HINV-*.tar.zst beyond the newest keep
// (by name, which sorts by date) are removed.
rt::Status PruneBackups(const std::string& folder, size_t keep);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_BACKUP_H_
