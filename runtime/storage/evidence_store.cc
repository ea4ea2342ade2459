/*
 * Takes files into a folder under the hex digest of their bytes and later checks that each still
 * matches its name. Add drives the intake: SourceFile opens and vets the source, CopyIn writes a
 * temporary while hashing the same bytes, and only then is the final name known and the temporary
 * renamed to it. Verify and HoldsItsName go the other way, reading a stored file back through Hash
 * and comparing the result with its name. Both directions use Sha256 and Hex, so the two spellings
 * of a digest compare as plain strings. Apart from the source file, disk access goes through env_.
 */
#include "runtime/storage/evidence_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace hinv::rt {

namespace {

// CopyIn and Hash both work through a buffer of this size, 1048576 bytes, so memory use does not
// grow with the file: one at the 100 MB limit takes 100 full buffers.
constexpr size_t kChunk = 1 << 20;
// Shared by Add, which makes these names, and IsLeftover, which recognises them. The leading dot
// keeps them from passing IsStoredName.
constexpr char kTempPrefix[] = ".incoming-";

Status Refused(const std::string& what, const std::string& why) {
  return Status(kEvidenceRefused, what + ": " + why);
}

// Two digits a byte, high half first: 0xA7 gives 10 and 7, so "a7". The 32 bytes of a SHA-256
// become 64 characters, the length IsStoredName asks for.
std::string Hex(const unsigned char* digest, unsigned len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

// A SHA-256 in progress; owns its OpenSSL context.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
  }
  void Update(const uint8_t* p, size_t n) {
    EVP_DigestUpdate(ctx_.get(), p, n);
  }
  // Finishes the context, so call it once, after the last Update.
  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &len);
    return Hex(digest, len);
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// The source file, opened for reading only; closed when it goes.
class SourceFile {
 public:
  ~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Opens without waiting (a pipe or device never blocks the program) and
  // takes only a regular file of at most kMaxEvidenceBytes.
  Status Open(const std::string& path) {
    if (path.empty()) return Refused("evidence", "no file named");
    // O_NOCTTY keeps a terminal named by mistake from becoming the program's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
      // Saved at once, since building the message strings may change errno.
      const int err = errno;
      if (err == ENOENT || err == ENOTDIR) return Refused(path, "no such file");
      return Refused(path, std::string("cannot be read: ") + strerror(err));
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) return PosixError(errno, path);
    if (!S_ISREG(st.st_mode)) return Refused(path, "not a regular file");
    // A first check, made before anything is written. The file can still grow afterwards, so
    // CopyIn counts the bytes again.
    if (static_cast<uint64_t>(st.st_size) > kMaxEvidenceBytes)
      return Refused(path, "larger than 100 MB");
    // O_NONBLOCK was needed just for the open; it is cleared so that CopyIn reads in the ordinary
    // blocking way.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return Status::OK();
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

// An empty data_dir becomes ".", giving "./evidence" and not "/evidence" at the root. folder_ is
// built from the member data_dir_, which must therefore stay declared before it.
EvidenceStore::EvidenceStore(const std::string& data_dir, Env* env)
    : data_dir_(data_dir.empty() ? "." : data_dir),
      folder_(data_dir_ + "/evidence"),
      env_(env) {}

std::string EvidenceStore::PathOf(const std::string& stored_name) const {
  return folder_ + "/" + stored_name;
}

// Upper-case digits fail because Hex writes lower case. A slash or dot fails too, so a name that
// passes is a plain entry of the folder.
bool EvidenceStore::IsStoredName(const std::string& name) {
  if (name.size() != 64) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool EvidenceStore::IsLeftover(const std::string& name) {
  return name.rfind(kTempPrefix, 0) == 0;
}

// A new folder is an entry in data_dir_, so that parent is synced as well; a folder that was there
// already skips this.
Status EvidenceStore::MakeFolder() {
  bool created = false;
  Status s = env_->MakeDir(folder_, &created);
  if (!s.ok() || !created) return s;
  return env_->SyncDir(data_dir_);
}

// Fills out only after the copy is synced. On failure the temporary may be left behind, and Add
// removes it.
Status EvidenceStore::CopyIn(int source_fd, const std::string& temp,
                             StoredFile* out) {
  std::unique_ptr<File> f;
  Status s = env_->Open(temp, OpenMode::kCreateExclusive, &f);
  if (!s.ok()) return s;
  std::vector<uint8_t> buf(kChunk);
  Sha256 sha;
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(source_fd, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      return Refused("evidence",
                     std::string("read failed: ") + strerror(errno));
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    // Tested before the write, so the temporary stays within the limit: 104857600 bytes pass, one
    // more is refused.
    if (total > kMaxEvidenceBytes)
      return Refused("evidence", "the file grew past 100 MB while copied");
    sha.Update(buf.data(), static_cast<size_t>(got));
    // total already includes this block, so its start is total - got: a second read of 500 bytes
    // after a full first one makes total 1049076 and lands at 1048576.
    s = f->WriteAt(total - got, buf.data(), static_cast<size_t>(got));
    if (!s.ok()) return s;
  }
  s = f->Sync();
  if (!s.ok()) return s;
  out->name = sha.HexDigest();
  out->size = total;
  return Status::OK();
}

Status EvidenceStore::Add(const std::string& source, StoredFile* out) {
  SourceFile src;
  Status s = src.Open(source);
  if (!s.ok()) return s;
  s = MakeFolder();
  if (!s.ok()) return s;
  std::string temp;
  // The process id keeps programs running side by side apart, and the counter steps over leftovers
  // of an earlier process with the same id: if .incoming-4120-0 exists, .incoming-4120-1 is tried.
  for (int n = 0;; ++n) {
    temp = PathOf(kTempPrefix + std::to_string(::getpid()) + "-" +
                  std::to_string(n));
    if (!env_->Exists(temp)) break;
  }
  *out = StoredFile();
  s = CopyIn(src.fd(), temp, out);
  if (!s.ok()) {
    // CopyIn may have failed before it made the temporary, hence the test.
    if (env_->Exists(temp)) env_->Remove(temp);
    // CopyIn knows the descriptor but not the path, so a refusal is wrapped again with the
    // source's name. Other errors keep their own code.
    if (s.code() == kEvidenceRefused) return Refused(source, s.text());
    return s;
  }
  const std::string final_path = PathOf(out->name);
  if (env_->Exists(final_path)) {
    // The same bytes are stored already; a copy that no longer matches its
    // name stays as it is for the user to see.
    const StoredState state = Verify(out->name, out->size);
    env_->Remove(temp);
    if (state == StoredState::kChanged)
      return Refused(source, "its stored copy evidence/" + out->name +
                                 " has been changed outside HINV (see hinv "
                                 "check); it is left as found");
    if (state == StoredState::kSound) {
      out->already_stored = true;
      return Status::OK();
    }
  }
  // CopyIn has synced the contents by now; renaming earlier could leave the final name on a partly
  // written file after a crash.
  s = env_->Rename(temp, final_path);
  if (!s.ok()) {
    env_->Remove(temp);
    return s;
  }
  return env_->SyncDir(folder_);
}

Status EvidenceStore::Hash(const std::string& path, uint64_t* size,
                           std::string* hex) {
  std::unique_ptr<File> f;
  Status s = env_->Open(path, OpenMode::kReadOnly, &f);
  if (!s.ok()) return s;
  s = f->Size(size);
  if (!s.ok()) return s;
  std::vector<uint8_t> buf(kChunk);
  Sha256 sha;
  for (uint64_t at = 0; at < *size;) {
    size_t got = 0;
    s = f->ReadAt(at, buf.size(), buf.data(), &got);
    if (!s.ok()) return s;
    // A file that shrank after its size was taken yields no more bytes; without this exit the loop
    // would not end.
    if (got == 0) break;
    sha.Update(buf.data(), got);
    at += got;
  }
  *hex = sha.HexDigest();
  return Status::OK();
}

StoredState EvidenceStore::Verify(const std::string& stored_name,
                                  uint64_t size) {
  const std::string path = PathOf(stored_name);
  if (!env_->Exists(path)) return StoredState::kMissing;
  uint64_t found_size = 0;
  std::string hex;
  // A file that exists but cannot be read to the end counts as changed, not as missing.
  if (!Hash(path, &found_size, &hex).ok()) return StoredState::kChanged;
  if (found_size != size || hex != stored_name) return StoredState::kChanged;
  return StoredState::kSound;
}

bool EvidenceStore::HoldsItsName(const std::string& stored_name) {
  uint64_t size = 0;
  std::string hex;
  // The form is checked first, so a name of another form is turned down before a file is opened.
  return IsStoredName(stored_name) &&
         Hash(PathOf(stored_name), &size, &hex).ok() && hex == stored_name;
}

// Appends to both lists without clearing them; others may be null, and the remaining names are
// then dropped.
Status EvidenceStore::List(std::vector<std::string>* stored,
                           std::vector<std::string>* others) {
  std::vector<std::string> names;
  Status s = env_->ListDir(folder_, &names);
  if (!s.ok()) return s;
  for (std::string& n : names) {
    if (IsStoredName(n)) {
      stored->push_back(std::move(n));
    } else if (others != nullptr) {
      others->push_back(std::move(n));
    }
  }
  return Status::OK();
}

Status EvidenceStore::Remove(const std::string& name) {
  Status s = env_->Remove(PathOf(name));
  if (!s.ok()) return s;
  return env_->SyncDir(folder_);
}

}  // namespace hinv::rt
