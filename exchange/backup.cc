/*
 * Gathers the parts of a data folder into one archive headed by a manifest, and turns such an
 * archive back into a folder. Writing collects the bytes, hashes them and compares the evidence
 * with its records before the archive is created. Restoring checks the whole archive in memory,
 * builds the folder under a temporary name beside the target and renames it into place. The
 * directory and environment of the data files are shared by the whole program, so code that needs
 * another folder switches them for one scope, and such scopes must not run at the same time.
 */
#include "exchange/backup.h"

#include <ctime>
#include <map>
#include <memory>
#include <set>

#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "exchange/formats.h"
#include "household/evidence.h"
#include "household/items.h"
#include "runtime/base/folders.h"
#include "runtime/base/values.h"
#include "runtime/storage/atomic_file.h"
#include "runtime/storage/memory_env.h"

namespace hinv::exchange {

namespace {

// 16 shifted left by 30 bits is 17,179,869,184 bytes (16 GiB). The same limit is passed for each
// single file and for a whole archive.
constexpr uint64_t kLargestArchive = uint64_t{16} << 30;
constexpr char kMemoryFolder[] = "/backup";

rt::Status Fail(const std::string& why) {
  return rt::Status(rt::kSystemError, why);
}

// The integer division drops the last two digits of the clock value: 4512345 becomes 4512300
// before it is formatted.
std::string Now() {
  return DateText(rt::Today()) + " " + TimeText(rt::Clock() / 100 * 100);
}

// The files of one part: the data file itself, or each file below a folder.
rt::Status CollectPart(const std::string& dir, const CarriedPart& part,
                       std::vector<rt::ArchiveEntry>* out) {
  std::vector<std::string> names;
  if (part.folder()) {
    std::string below = dir + "/" + part.name;
    // A folder that does not exist gives no entries and is no error.
    if (!rt::IsFolder(below)) return rt::Status::OK();
    rt::Status s = rt::ListFilesBelow(below, &names);
    if (!s.ok()) return s;
    // Archive names are relative to the data folder. The part's name already ends in "/", so the
    // two join without another one.
    for (std::string& n : names) n = part.name + n;
  } else {
    // Being open, not standing on the disk, decides whether an optional data file is carried. A
    // required one is read in either case, and its read error ends the backup.
    if (part.optional && !part.file->is_open()) return rt::Status::OK();
    names.push_back(part.name);
  }
  for (const std::string& name : names) {
    rt::ArchiveEntry e;
    e.name = name;
    rt::Status s =
        rt::ReadWholeFile(dir + "/" + name, kLargestArchive, &e.bytes);
    if (!s.ok()) return s;
    out->push_back(std::move(e));
  }
  return rt::Status::OK();
}

// A folder part matches by prefix and needs at least one character after it: "evidence/x" belongs
// to "evidence/", the bare "evidence/" to nothing. A data file matches by its full name. An
// unknown name gives nullptr, which CheckEntries turns into a refusal.
const CarriedPart* PartOf(const std::string& name) {
  for (const CarriedPart& part : CarriedParts()) {
    if (part.folder() ? name.compare(0, part.name.size(), part.name) == 0 &&
                            name.size() > part.name.size()
                      : name == part.name)
      return &part;
  }
  return nullptr;
}

// Puts the file service back on its folder and the real file system.
class EngineScope {
 public:
  EngineScope(const std::string& dir, rt::Env* env)
      : previous_(rt::DataFile::directory()) {
    rt::DataFile::SetDirectory(dir);
    if (env != nullptr) rt::DataFile::SetEnv(env);
  }
  // The environment goes back to the default one, not to the one before, so a scope with its own
  // environment must not enclose another scope. The directory does go back to the one before.
  ~EngineScope() {
    rt::DataFile::SetEnv(rt::Env::Default());
    rt::DataFile::SetDirectory(previous_);
  }

 private:
  std::string previous_;
};

// Opens a data file's bytes in memory through the engine: the header, the
// self-description and the owner check of an open, then every record.
rt::Status CountRecords(const CarriedPart& part, const std::string& bytes,
                        int64_t* records) {
  rt::MemoryEnv env;
  env.Put(std::string(kMemoryFolder) + "/" + part.name, bytes);
  // Declared after env and before file: destruction runs backwards, so the file goes first, then
  // the service lets go of env, and env itself goes last.
  EngineScope scope(kMemoryFolder, &env);
  // A buffer and file object of its own, so the count does not run through the global record
  // buffer, which may hold a record in use.
  rt::RecordBuffer buffer(part.file->def());
  rt::DataFile file(part.file->def(), &buffer);
  rt::Status s = file.Open();
  if (!s.ok() && s.code() != rt::kRebuildKeys)
    return Fail(part.name + ": " + s.text());
  *records = 0;
  s = household::ForEachRecord(file, [records] {
    ++*records;
    return true;
  });
  file.Close();
  if (!s.ok()) return Fail(part.name + ": " + s.text());
  return rt::Status::OK();
}

// The records of a part's file: as the open file counts them, else (a
// folder part: -1) as its bytes hold them.
rt::Status RecordsOf(const std::string& name, const std::string& bytes,
                     int64_t* records) {
  *records = -1;
  const CarriedPart* part = PartOf(name);
  if (part == nullptr || part->folder()) return rt::Status::OK();
  if (part->file->is_open()) {
    *records = part->file->Records();
    return rt::Status::OK();
  }
  return CountRecords(*part, bytes, records);
}

rt::Status CheckDataFile(const CarriedPart& part, const std::string& bytes,
                         int64_t expect_records) {
  int64_t records = 0;
  rt::Status s = CountRecords(part, bytes, &records);
  if (!s.ok()) return s;
  if (records != expect_records)
    return Fail(part.name + ": holds " + std::to_string(records) +
                " records, the manifest says " +
                std::to_string(expect_records));
  return rt::Status::OK();
}

// The stored files the evidence records name that the collected entries
// do not hold as recorded: missing, or of another size or SHA-256 (shas[i]
// is that of entries[i]).
rt::Status FindDamagedEvidence(const std::vector<rt::ArchiveEntry>& entries,
                               const std::vector<std::string>& shas,
                               std::vector<ManifestDamage>* damaged) {
  damaged->clear();
  if (!data::EVIDENCE.is_open()) return rt::Status::OK();
  std::map<std::string, size_t> index;
  // Lets a record find both the entry and its hash, since entries and shas run in parallel.
  for (size_t i = 0; i < entries.size(); ++i) index[entries[i].name] = i;
  std::vector<household::EvidencePiece> pieces;
  rt::Status s = household::AllEvidence(&pieces);
  if (!s.ok()) return Fail("EVIDENCE.DAT: " + s.text());
  std::set<std::string> seen;
  for (const household::EvidencePiece& p : pieces) {
    const std::string name = "evidence/" + p.stored_name;
    // Records may share a stored file. The first one is compared and the rest are skipped, so a
    // file is reported once at most.
    if (!seen.insert(name).second) continue;
    auto it = index.find(name);
    if (it == index.end()) {
      // The last value is true for a file that is absent and false for one that is there but
      // differs; CheckDamaged depends on the distinction.
      damaged->push_back({name, p.sha256, true});
    } else if (entries[it->second].bytes.size() != p.size ||
               shas[it->second] != p.sha256) {
      damaged->push_back({name, p.sha256, false});
    }
  }
  return rt::Status::OK();
}

std::string DamageSummary(size_t n) {
  return std::to_string(n) + " stored evidence file" + (n == 1 ? "" : "s") +
         " missing or changed (see hinv check)";
}

// A damaged file must be named after the SHA-256 recorded for it, and be listed among the files
// exactly when it is not marked missing. Missing and listed both true, or both false, contradict
// each other and refuse the archive.
rt::Status CheckDamaged(const std::string& archive, const BackupContents& c) {
  for (const ManifestDamage& d : c.manifest.damaged) {
    bool listed = false;
    for (const ManifestFile& f : c.manifest.files) listed |= f.name == d.name;
    if (d.name != "evidence/" + d.sha256 || listed == d.missing)
      return Fail(archive + ": the MANIFEST's damage of " + d.name +
                  " does not agree with its files");
  }
  return rt::Status::OK();
}

// Each listed file is struck out of by_name once it has passed. What remains at the end was never
// listed, and a name the manifest lists twice fails the second time as missing.
rt::Status CheckEntries(const std::string& archive, BackupContents* c) {
  std::map<std::string, const rt::ArchiveEntry*> by_name;
  for (const rt::ArchiveEntry& e : c->entries) {
    // Refused here because the map would keep just the first of the two, while WriteStaged writes
    // every entry and would let the unchecked second one replace it.
    if (!by_name.emplace(e.name, &e).second)
      return Fail(archive + ": " + e.name + " is in the archive twice");
  }
  for (const ManifestFile& f : c->manifest.files) {
    auto it = by_name.find(f.name);
    if (it == by_name.end())
      return Fail(archive + ": " + f.name + " is missing from the archive");
    const std::string& bytes = it->second->bytes;
    // The size is compared first, so a file of the wrong length is refused without being hashed.
    if (bytes.size() != f.size || Sha256Hex(bytes) != f.sha256)
      return Fail(archive + ": " + f.name + " does not match its SHA-256");
    const CarriedPart* part = PartOf(f.name);
    if (part == nullptr)
      return Fail(archive + ": " + f.name + " is not part of a HINV folder");
    // Files below a folder part have no record count; their size and hash are the whole check.
    if (!part->folder()) {
      rt::Status s = CheckDataFile(*part, bytes, f.records);
      if (!s.ok()) return Fail(archive + ": " + s.text());
    }
    by_name.erase(it);
  }
  if (!by_name.empty())
    return Fail(archive + ": " + by_name.begin()->first +
                " is not listed in the MANIFEST");
  // An archive can agree with its own manifest and still lack a required data file, so the
  // required ones are looked for by name. Optional parts may be absent.
  for (const CarriedPart& part : CarriedParts()) {
    if (part.folder() || part.optional) continue;
    bool listed = false;
    for (const ManifestFile& f : c->manifest.files)
      listed |= f.name == part.name;
    if (!listed) return Fail(archive + ": " + part.name + " is missing");
  }
  return rt::Status::OK();
}

rt::Status WriteStaged(const std::string& staging, const BackupContents& c) {
  for (const rt::ArchiveEntry& e : c.entries) {
    std::string path = staging + "/" + e.name;
    // An entry such as "evidence/x" needs its subfolder before the file can be written.
    rt::Status s = rt::MakeFolders(rt::ParentFolder(path));
    if (s.ok()) s = rt::WriteFileAtomically(path, e.bytes);
    if (!s.ok()) return s;
  }
  // The keys are built now, so that the restored folder opens at once.
  EngineScope scope(staging, nullptr);
  for (const CarriedPart& part : CarriedParts()) {
    if (part.folder()) continue;
    rt::RecordBuffer buffer(part.file->def());
    rt::DataFile file(part.file->def(), &buffer);
    rt::Status s = file.Open();
    // A missing optional file is created empty. For a required one the not-found status stays as
    // it is and ends the restore.
    if (s.code() == rt::kFileNotFound && part.optional) s = file.Create();
    // Each step acts on the status the one before left: opening may ask for keys, building them
    // gives the new status, and the file is closed if that is OK.
    if (s.code() == rt::kRebuildKeys) s = file.BuildKeys();
    if (s.ok()) s = file.Close();
    if (!s.ok()) return s;
  }
  return rt::SyncFolder(staging);
}

}  // namespace

// The list is built on the first call and then kept, so the pointers PartOf returns into it stay
// valid.
const std::vector<CarriedPart>& CarriedParts() {
  static const std::vector<CarriedPart> parts = [] {
    std::vector<CarriedPart> p;
    for (rt::DataFile* f : data::AllFiles())
      p.push_back({std::string(f->def().file_name), f});
    p.push_back(
        {std::string(data::EVIDENCE.def().file_name), &data::EVIDENCE, true});
    p.push_back({"evidence/", nullptr, true});
    return p;
  }();
  return parts;
}

// Leaves allow_damaged_evidence at false, so this form refuses damaged evidence.
rt::Status WriteBackup(const std::string& archive,
                       const BackupProgress& progress) {
  BackupOptions options;
  options.progress = progress;
  return WriteBackup(archive, options);
}

rt::Status WriteBackup(const std::string& archive,
                       const BackupOptions& options) {
  rt::ArchiveKind kind;
  if (!rt::ArchiveKindOf(archive, &kind))
    return Fail(archive + ": a backup is named .tar.zst or .tar.gz");
  const std::string dir = rt::DataFile::directory();
  std::vector<rt::ArchiveEntry> entries;
  for (const CarriedPart& part : CarriedParts()) {
    rt::Status s = CollectPart(dir, part, &entries);
    if (!s.ok()) return s;
  }
  // Hashed while entries holds the carried files alone, so that shas[i] belongs to entries[i] in
  // the comparison and again in the loop that fills the manifest.
  std::vector<std::string> shas;
  for (const rt::ArchiveEntry& e : entries) shas.push_back(Sha256Hex(e.bytes));
  Manifest m;
  rt::Status found = FindDamagedEvidence(entries, shas, &m.damaged);
  if (!found.ok()) return found;
  // Handed over before the refusal below, so the caller can name the files even when no archive is
  // written.
  if (options.damaged != nullptr) *options.damaged = m.damaged;
  if (!m.damaged.empty() && !options.allow_damaged_evidence)
    return Fail(DamageSummary(m.damaged.size()));
  m.program = rt::Trim(data::G.VERSION);
  m.date = Now();
  for (size_t i = 0; i < entries.size(); ++i) {
    const rt::ArchiveEntry& e = entries[i];
    int64_t records = -1;
    rt::Status s = RecordsOf(e.name, e.bytes, &records);
    if (!s.ok()) return s;
    m.files.push_back({e.name, e.bytes.size(), records, shas[i]});
  }
  // Goes in after the loop, because it shifts every index by one, and goes in front, because
  // ReadBackup expects the manifest as the first entry.
  entries.insert(entries.begin(), {kManifestName, ManifestText(m)});
  rt::Status s = rt::MakeFolders(rt::ParentFolder(archive));
  if (!s.ok()) return s;
  return rt::WriteArchive(archive, entries, int64_t(std::time(nullptr)),
                          options.progress);
}

rt::Status BackupFolder(const std::string& dir, const std::string& archive,
                        const BackupOptions& options) {
  // WriteBackup tests the name as well; doing it here refuses a wrong name before any data file is
  // opened or its keys rebuilt.
  rt::ArchiveKind kind;
  if (!rt::ArchiveKindOf(archive, &kind))
    return Fail(archive + ": a backup is named .tar.zst or .tar.gz");
  EngineScope scope(dir, nullptr);
  std::vector<rt::DataFile*> opened;
  rt::Status result;
  for (const CarriedPart& part : CarriedParts()) {
    if (part.folder()) continue;
    rt::Status s = part.file->Open();
    // A folder from before the evidence was kept: carried without it.
    if (s.code() == rt::kFileNotFound && part.optional) continue;
    // Keys to be rebuilt are rebuilt, as at start-up, so that the manifest
    // counts the records right.
    if (s.ok() || s.code() == rt::kRebuildKeys) {
      // Listed before the keys are built, so the file is closed below even when building them
      // fails.
      opened.push_back(part.file);
      // If building fails, s keeps the rebuild status and the test below reports it.
      if (!s.ok() && part.file->BuildKeys().ok()) s = rt::Status::OK();
    }
    if (!s.ok()) {
      result = Fail(part.file->path() + ": " + s.text());
      break;
    }
  }
  if (result.ok()) result = WriteBackup(archive, options);
  // Reached after a failure too, so no file stays open. It runs while scope still stands, before
  // the directory is put back.
  for (rt::DataFile* f : opened) f->Close();
  return result;
}

// On failure *contents may be partly filled; use it only when the status is OK.
rt::Status ReadBackup(const std::string& archive, BackupContents* contents) {
  *contents = BackupContents();
  std::vector<rt::ArchiveEntry> entries;
  rt::Status s = rt::ReadArchive(archive, kLargestArchive, &entries);
  if (!s.ok()) return s;
  if (entries.empty() || entries[0].name != kManifestName)
    return Fail(archive + ": not a HINV backup (no MANIFEST)");
  std::string why;
  if (!ParseManifest(entries[0].bytes, &contents->manifest, &why))
    return Fail(archive + ": " + why);
  // The manifest does not list itself, so CheckEntries would refuse it as an unlisted file if it
  // stayed.
  entries.erase(entries.begin());
  contents->entries = std::move(entries);
  s = CheckEntries(archive, contents);
  if (!s.ok()) return s;
  return CheckDamaged(archive, *contents);
}

rt::Status RestoreBackup(const std::string& archive, const std::string& dir,
                         std::vector<ManifestDamage>* damaged) {
  if (rt::IsLink(dir)) return Fail(dir + ": is a link; give a real folder");
  if (rt::PathExists(dir)) {
    std::vector<std::string> names;
    if (!rt::IsFolder(dir)) return Fail(dir + ": is not a folder");
    rt::Status s = rt::ListFolder(dir, &names);
    if (!s.ok()) return s;
    if (!names.empty()) return Fail(dir + ": is not empty");
  }
  BackupContents contents;
  // The whole archive is checked before the first folder is made, so a refused one leaves nothing
  // behind.
  rt::Status s = ReadBackup(archive, &contents);
  if (!s.ok()) return s;
  if (damaged != nullptr) *damaged = contents.manifest.damaged;
  // "/data/inv//" becomes "/data/inv", so that the parent is "/data"; a lone "/" is kept.
  std::string trimmed = dir;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string parent = rt::ParentFolder(trimmed);
  if (!(s = rt::MakeFolders(parent)).ok()) return s;
  std::string staging;
  // Staged beside the target, because a rename cannot move a folder from one file system to
  // another.
  s = rt::MakeUniqueFolder(parent + "/.hinv-restore-", &staging);
  if (!s.ok()) return s;
  s = WriteStaged(staging, contents);
  // An empty folder is replaced by the staged one in one rename.
  if (s.ok()) s = rt::RenamePath(staging, trimmed);
  if (s.ok()) s = rt::SyncFolder(parent);
  if (!s.ok()) rt::RemoveTree(staging);
  return s;
}

rt::Status PruneBackups(const std::string& folder, size_t keep) {
  std::vector<std::string> names, backups;
  rt::Status s = rt::ListFolder(folder, &names);
  if (!s.ok()) return s;
  // The prefix has 5 characters and the ending 8, so more than 13 means there is something between
  // them. Backups ending in .tar.gz do not match and are kept.
  for (const std::string& n : names)
    if (n.rfind("HINV-", 0) == 0 && n.size() > 13 &&
        n.compare(n.size() - 8, 8, ".tar.zst") == 0)
      backups.push_back(n);
  // Counts on ListFolder giving the names in ascending order, oldest first. With 5 backups and
  // keep 3, i = 0 and 1 are removed. Adding keep to i, instead of taking it from the size, avoids
  // wrapping below zero when there are fewer backups than keep.
  for (size_t i = 0; i + keep < backups.size(); ++i) {
    s = rt::RemoveFile(folder + "/" + backups[i]);
    if (!s.ok()) return s;
  }
  return rt::Status::OK();
}

}  // namespace hinv::exchange
