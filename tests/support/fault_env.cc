/*
 * Keeps a file system in memory and simulates what a crash leaves of it. Names point to shared
 * inodes, each with its current bytes, its durable bytes and the changes between them; a second
 * map holds the names that survive a crash. File calls that change something pass through Mutate,
 * which counts them and decides on a failure. Sync makes a file's bytes durable and SyncDir its
 * name, so a new file needs both. Crash rebuilds everything from the durable side and starts a new
 * generation, after which older handles give EIO.
 */
#include "tests/support/fault_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace hinv::testing {

using rt::PosixError;
using rt::Status;

// Applying pending in order to durable gives data. Names and open handles share the inode, so it
// lives on after its name is removed while a handle is open.
struct FaultEnv::Inode {
  struct Pending {
    bool truncate;
    uint64_t offset;  // truncate: the new size
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> data;
  std::vector<uint8_t> durable;
  std::vector<Pending> pending;
  // Only compared as an address: the FaultFile holding the lock, or kOtherProgram.
  const void* lock_holder = nullptr;
};

namespace {

void Apply(const FaultEnv::Inode::Pending& p, size_t take,
           std::vector<uint8_t>* v) {
  if (p.truncate) {
    v->resize(p.offset);
    return;
  }
  // Without this a write of no bytes past the end would still lengthen the file.
  if (take == 0) return;
  // A gap is filled with zeros: 4 bytes at offset 10 of a 6-byte file make 14 bytes, with 6 to 9
  // zero.
  if (v->size() < p.offset + take) v->resize(p.offset + take, 0);
  std::memcpy(v->data() + p.offset, p.bytes.data(), take);
}

class FaultFile : public rt::File {
 public:
  FaultFile(FaultEnv* env, std::shared_ptr<FaultEnv::Inode> inode,
            std::string path, bool writable)
      : env_(env),
        inode_(std::move(inode)),
        path_(std::move(path)),
        generation_(env->generation()),
        writable_(writable) {}
  ~FaultFile() override {
    // Another holder's lock is left alone, such as one taken after a crash by a newer handle.
    if (inode_->lock_holder == this) inode_->lock_holder = nullptr;
  }

  Status ReadAt(uint64_t offset, size_t n, uint8_t* dst, size_t* got) override {
    *got = 0;
    if (dead()) return PosixError(EIO, path_);
    const auto& d = inode_->data;
    if (offset >= d.size()) return Status::OK();
    *got = std::min<uint64_t>(n, d.size() - offset);
    std::memcpy(dst, d.data() + offset, *got);
    return Status::OK();
  }

  Status WriteAt(uint64_t offset, const uint8_t* src, size_t n) override {
    if (dead()) return PosixError(EIO, path_);
    if (!writable_) return PosixError(EBADF, path_);
    bool short_write = false;
    int err = env_->Mutate(FaultEnv::Op::kWrite, path_, &short_write);
    if (err && !short_write) return PosixError(err, path_);
    uint64_t end = offset + n;
    // Only growth uses disk space: 10 bytes at offset 95 of a 100-byte file need 5.
    uint64_t grow = end > inode_->data.size() ? end - inode_->data.size() : 0;
    if (env_->WouldExceedDisk(grow)) return PosixError(ENOSPC, path_);
    // A short write keeps the first half, rounded down, in the file and still returns the error.
    size_t take = short_write ? n / 2 : n;
    FaultEnv::Inode::Pending p{false, offset,
                               std::vector<uint8_t>(src, src + take)};
    Apply(p, take, &inode_->data);
    inode_->pending.push_back(std::move(p));
    return err ? PosixError(err, path_) : Status::OK();
  }

  Status Sync() override {
    if (dead()) return PosixError(EIO, path_);
    bool unused;
    int err = env_->Mutate(FaultEnv::Op::kSync, path_, &unused);
    if (err) return PosixError(err, path_);
    // Replaying the pending operations is cheaper than copying the file.
    for (const FaultEnv::Inode::Pending& p : inode_->pending)
      Apply(p, p.bytes.size(), &inode_->durable);
    inode_->pending.clear();
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    if (dead()) return PosixError(EIO, path_);
    if (!writable_) return PosixError(EBADF, path_);
    bool unused;
    int err = env_->Mutate(FaultEnv::Op::kTruncate, path_, &unused);
    if (err) return PosixError(err, path_);
    FaultEnv::Inode::Pending p{true, size, {}};
    Apply(p, 0, &inode_->data);
    inode_->pending.push_back(std::move(p));
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    if (dead()) return PosixError(EIO, path_);
    *size = inode_->data.size();
    return Status::OK();
  }

  Status TryLock() override {
    if (dead()) return PosixError(EIO, path_);
    if (inode_->lock_holder && inode_->lock_holder != this)
      return PosixError(EWOULDBLOCK, path_);
    inode_->lock_holder = this;
    return Status::OK();
  }

  // Faults on a path match the handle by its file's name now.
  void Renamed(const std::string& path) override { path_ = path; }

 private:
  // A crash raises the environment's generation, so a handle opened before it stays dead for good.
  bool dead() const { return generation_ != env_->generation(); }

  FaultEnv* env_;
  std::shared_ptr<FaultEnv::Inode> inode_;
  std::string path_;
  uint64_t generation_;
  bool writable_;
};

}  // namespace

FaultEnv::FaultEnv() = default;
FaultEnv::~FaultEnv() = default;

int FaultEnv::Mutate(Op op, const std::string& path, bool* short_write) {
  *short_write = false;
  ++mutations_;
  // With crash_at_ 5, calls numbered 5 and up get EIO until Crash clears it.
  if (crash_at_ != 0 && mutations_ >= crash_at_) {
    ++refused_after_crash_point_;
    return EIO;
  }
  // Every armed fault counts the call; the first that fires decides.
  int err = 0;
  for (Armed& a : faults_) {
    if (a.fault.op != Op::kAny && a.fault.op != op) continue;
    if (!a.fault.path.empty() && path.find(a.fault.path) == std::string::npos)
      continue;
    int mine = 0;
    bool short_here = false;
    if (a.fired) {
      if (a.fault.persistent) mine = a.fault.err;
    } else if (++a.seen == a.fault.after) {
      a.fired = true;
      mine = a.fault.err;
      short_here = a.fault.short_write && op == Op::kWrite;
    }
    if (mine && !err) {
      err = mine;
      *short_write = short_here;
    }
  }
  return err;
}

void FaultEnv::FailAt(const Fault& fault) { faults_.push_back({fault}); }

bool FaultEnv::WouldExceedDisk(uint64_t grow) const {
  if (disk_limit_ == 0 || grow == 0) return false;
  uint64_t used = 0;
  // A file removed while open no longer counts here. With limit 100 and 90 used, growing by 10
  // passes and by 11 does not.
  for (const auto& [name, inode] : names_) used += inode->data.size();
  return used + grow > disk_limit_;
}

Status FaultEnv::Open(const std::string& path, rt::OpenMode mode,
                      std::unique_ptr<rt::File>* out) {
  bool create = mode == rt::OpenMode::kCreateExclusive ||
                mode == rt::OpenMode::kCreateTruncate;
  auto it = names_.find(path);
  bool exists = it != names_.end();
  if (!create && !exists) return PosixError(ENOENT, path);
  if (read_only_medium_ && mode != rt::OpenMode::kReadOnly)
    return PosixError(EROFS, path);
  if (create) {
    if (exists && mode == rt::OpenMode::kCreateExclusive)
      return PosixError(EEXIST, path);
    if (!exists && read_only_folder_) return PosixError(EACCES, path);
    bool unused;
    // The refusals above come before Mutate, so they are not counted and use up no armed fault.
    int err = Mutate(Op::kCreate, path, &unused);
    if (err) return PosixError(err, path);
    if (!exists) {
      it = names_.emplace(path, std::make_shared<Inode>()).first;
    } else {
      // Truncating an existing file is pending like any other change, so a crash before a sync can
      // bring its old bytes back.
      Inode::Pending p{true, 0, {}};
      Apply(p, 0, &it->second->data);
      it->second->pending.push_back(std::move(p));
    }
  }
  *out = std::make_unique<FaultFile>(this, it->second, path,
                                     mode != rt::OpenMode::kReadOnly);
  return Status::OK();
}

bool FaultEnv::Exists(const std::string& path) { return names_.count(path); }

Status FaultEnv::Rename(const std::string& from, const std::string& to) {
  if (read_only_medium_) return PosixError(EROFS, to);
  if (read_only_folder_) return PosixError(EACCES, to);
  auto it = names_.find(from);
  if (it == names_.end()) return PosixError(ENOENT, from);
  bool unused;
  int err = Mutate(Op::kRename, to, &unused);
  if (err) return PosixError(err, to);
  std::shared_ptr<Inode> inode = it->second;
  names_.erase(it);
  // If the target's name was durable, durable_names_ still leads to its old file until SyncDir, so
  // a crash before that undoes the replacement.
  names_[to] = inode;
  return Status::OK();
}

Status FaultEnv::Remove(const std::string& path) {
  if (read_only_medium_) return PosixError(EROFS, path);
  if (read_only_folder_) return PosixError(EACCES, path);
  auto it = names_.find(path);
  if (it == names_.end()) return PosixError(ENOENT, path);
  bool unused;
  int err = Mutate(Op::kRemove, path, &unused);
  if (err) return PosixError(err, path);
  names_.erase(it);
  return Status::OK();
}

Status FaultEnv::SyncDir(const std::string& dir) {
  bool unused;
  int err = Mutate(Op::kSyncDir, dir, &unused);
  if (err) return PosixError(err, dir);
  std::string prefix = dir + "/";
  auto under = [&](const std::string& name) {
    return name.compare(0, prefix.size(), prefix) == 0;
  };
  // Removed names go first, then the current ones are entered. Only names become durable: a new
  // file never synced comes back empty after a crash that loses unsynced data.
  for (auto it = durable_names_.begin(); it != durable_names_.end();) {
    if (under(it->first) && !names_.count(it->first))
      it = durable_names_.erase(it);
    else
      ++it;
  }
  for (const auto& [name, inode] : names_)
    if (under(name)) durable_names_[name] = inode;
  return Status::OK();
}

// Folders exist only as prefixes of file names, so there is nothing to make.
Status FaultEnv::MakeDir(const std::string& path, bool* created) {
  *created = false;
  return Status::OK();
}

Status FaultEnv::ListDir(const std::string& dir,
                         std::vector<std::string>* names) {
  names->clear();
  const std::string prefix = dir + "/";
  for (const auto& [name, inode] : names_) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos)
      names->push_back(rest);
  }
  return Status::OK();
}

void FaultEnv::Crash(CrashMode mode, uint32_t seed) {
  std::mt19937 rng(seed);
  std::set<Inode*> seen;
  auto settle = [&](const std::shared_ptr<Inode>& inode) {
    if (!seen.insert(inode.get()).second) return;
    std::vector<uint8_t> result = inode->durable;
    if (mode == CrashMode::kKeepUnsynced) {
      result = inode->data;
    } else if (mode == CrashMode::kRandom) {
      // Changes are taken in order, but each on its own: if a 4-byte write at 0 is dropped and the
      // next at 4 kept, an empty file gets 4 zero bytes in front.
      for (const Inode::Pending& p : inode->pending) {
        uint32_t pick = rng() % 3;
        if (pick == 0) continue;  // dropped
        size_t take = p.bytes.size();
        // Leaves 0 to take - 1 bytes, so a torn write is never whole.
        if (pick == 2 && !p.truncate && take > 0) take = rng() % take;  // torn
        Apply(p, take, &result);
      }
    }
    inode->data = result;
    inode->durable = result;
    inode->pending.clear();
    inode->lock_holder = nullptr;
  };
  for (const auto& [name, inode] : names_) settle(inode);
  // Names lost from names_ since the last SyncDir come back below, so their files must be settled
  // too.
  for (const auto& [name, inode] : durable_names_) settle(inode);
  names_ = durable_names_;
  // The mutation count and the disk and read-only settings carry over; armed faults and the crash
  // point do not.
  ++generation_;
  crash_at_ = 0;
  refused_after_crash_point_ = 0;
  faults_.clear();
}

namespace {
const char kOtherProgram = 0;
}

// False when the file is missing or already locked; otherwise acts as another program's lock until
// ReleaseLock or a crash.
bool FaultEnv::HoldLock(const std::string& path) {
  auto it = names_.find(path);
  if (it == names_.end() || it->second->lock_holder) return false;
  it->second->lock_holder = &kOtherProgram;
  return true;
}

void FaultEnv::ReleaseLock(const std::string& path) {
  auto it = names_.find(path);
  if (it != names_.end() && it->second->lock_holder == &kOtherProgram)
    it->second->lock_holder = nullptr;
}

bool FaultEnv::Contents(const std::string& path, std::string* out) const {
  auto it = names_.find(path);
  if (it == names_.end()) return false;
  out->assign(it->second->data.begin(), it->second->data.end());
  return true;
}

// Sets up a file as already synced, name included, without counting a mutation. An existing inode
// is reused, so open handles see the new bytes.
void FaultEnv::SetContents(const std::string& path, const std::string& bytes) {
  auto& inode = names_[path];
  if (!inode) inode = std::make_shared<Inode>();
  inode->data.assign(bytes.begin(), bytes.end());
  inode->durable = inode->data;
  inode->pending.clear();
  durable_names_[path] = inode;
}

std::vector<std::string> FaultEnv::Names() const {
  std::vector<std::string> v;
  for (const auto& [name, inode] : names_) v.push_back(name);
  return v;
}

}  // namespace hinv::testing
