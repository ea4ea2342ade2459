/*
 * Moves a set of finished copies into a folder by way of a record written first, and finishes or
 * clears away what a killed run left. SwitchCopies writes the record and does the renames;
 * SettleFolder is the recovery side, running RollForward for a record it finds and then
 * DiscardStaleCopies for abandoned folders of copies. That order matters, since discarding first
 * could delete copies a record still needs. The two sides keep out of each other's way through
 * flock on the record and on the folder of copies, locks the system drops when a process dies.
 */
#include "runtime/storage/folder_switch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "runtime/storage/atomic_file.h"
#include "runtime/storage/env.h"

namespace hinv::rt {

namespace {

constexpr char kHeader[] = "HINV SWITCH 1";
// Bounds what ReadAll takes into memory from a file that may be damaged.
constexpr size_t kLargestIntent = 64 * 1024;

// With no slash and no leading dot, a name cannot be "..", lead into another folder or hit the
// hidden record. With no newline, it fills exactly one line of the record.
bool PlainName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// Something plain must follow the prefix: ".hinv-import-a1" passes, ".hinv-import-" alone does
// not.
bool CopiesName(const std::string& name) {
  const std::string prefix(kCopiesPrefix);
  return name.size() > prefix.size() &&
         name.compare(0, prefix.size(), prefix) == 0 &&
         PlainName(name.substr(prefix.size()));
}

constexpr char kMarkText[] = "HINV COPIES 1\n";

void DefaultNotice(const std::string& line) {
  std::fprintf(stderr, "hinv: %s\n", line.c_str());
}

void (*g_notice)(const std::string&) = DefaultNotice;

void Notice(const std::string& line) {
  if (g_notice != nullptr) g_notice(line);
}

// Takes flock on fd, waiting when block is set.
Status Flock(int fd, bool block, const std::string& path) {
  // Without block, a lock held elsewhere comes back at once as an error. A signal during the wait
  // just starts it again.
  while (::flock(fd, LOCK_EX | (block ? 0 : LOCK_NB)) != 0)
    if (errno != EINTR) return PosixError(errno, path);
  return Status::OK();
}

Status WriteAll(int fd, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // A write that takes nothing is reported as a full disk; retrying it could loop for ever.
    if (w <= 0) return PosixError(w < 0 ? errno : ENOSPC, path);
    done += size_t(w);
  }
  return Status::OK();
}

Status ReadAll(int fd, const std::string& path, std::string* out) {
  char buf[4096];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return PosixError(errno, path);
    if (r == 0) return Status::OK();
    out->append(buf, size_t(r));
    if (out->size() > kLargestIntent)
      return Status(kInvalidFile, path + ": damaged switch record (too long)");
  }
}

Status Damaged(const std::string& path, const std::string& why) {
  return Status(kInvalidFile, path + ": damaged switch record: " + why);
}

// The copies folder and the names of a switch record.
Status ParseIntent(const std::string& path, const std::string& text,
                   std::string* copies, std::vector<std::string>* names) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader)
    return Damaged(path, "not a switch record");
  // The prefix "COPIES " is 7 characters, so substr(7) is the folder name. It must pass CopiesName
  // because paths are built from it and that folder is later removed.
  if (!std::getline(in, line) || line.rfind("COPIES ", 0) != 0 ||
      !CopiesName(*copies = line.substr(7)))
    return Damaged(path, "no folder of copies");
  while (std::getline(in, line)) {
    // END proves the list is whole. Without it the record is refused, so no rename is done from a
    // shortened list.
    if (line == "END") return Status::OK();
    if (!PlainName(line)) return Damaged(path, "bad file name");
    names->push_back(line);
  }
  return Damaged(path, "cut short");
}

// Renames what is left of the copies into dir; a copy already gone was
// switched before.
Status RenameCopies(const std::string& dir, const std::string& copies,
                    const std::vector<std::string>& names) {
  // Can be run again after a kill at any point: if A of A, B, C was moved, the next run finds A
  // gone, skips it and goes on with B.
  for (const std::string& n : names) {
    const std::string from = dir + "/" + copies + "/" + n;
    struct stat st;
    // lstat looks at the entry itself, so a link is seen as a link and refused below.
    if (::lstat(from.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return PosixError(errno, from);
    }
    if (!S_ISREG(st.st_mode))
      return Status(kInvalidFile, from + ": not a plain file; not followed");
    Status s = RenamePath(from, dir + "/" + n);
    if (!s.ok()) return s;
  }
  return SyncFolder(dir);
}

// The record goes only after the renames are synced, as it is the one list of what remains to be
// done. The folder of copies goes last; if a kill leaves it behind without a record,
// DiscardStaleCopies can take it.
Status FinishRecorded(const std::string& dir, const std::string& intent,
                      int fd) {
  std::string text, copies;
  std::vector<std::string> names;
  Status s = ReadAll(fd, intent, &text);
  if (s.ok()) s = ParseIntent(intent, text, &copies, &names);
  if (s.ok()) s = RenameCopies(dir, copies, names);
  if (s.ok()) s = RemoveFile(intent);
  if (s.ok()) s = SyncFolder(dir);
  if (s.ok()) s = RemoveCopiesFolder(dir + "/" + copies);
  return s;
}

// Completes a recorded switch; *completed is false when there is none (or
// its writer finished it while this waited for the lock).
Status RollForward(const std::string& dir, bool* completed) {
  const std::string intent = dir + "/" + kSwitchIntent;
  // O_NOFOLLOW makes a link fail with ELOOP, which is told apart below from having no record.
  int fd = ::open(intent.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Status::OK();
    if (errno == ELOOP)
      return Status(kInvalidFile, intent + ": a link; not followed");
    return PosixError(errno, intent);
  }
  struct stat st;
  // The writer holds the lock while it switches: wait for it.
  Status s = Flock(fd, true, intent);
  if (s.ok() && ::fstat(fd, &st) != 0) s = PosixError(errno, intent);
  if (s.ok() && !S_ISREG(st.st_mode))
    s = Status(kInvalidFile, intent + ": not a plain file");
  // No links left means the writer removed the record during the wait, so its switch is done. The
  // count must be read after the lock is taken.
  if (s.ok() && st.st_nlink > 0) {
    s = FinishRecorded(dir, intent, fd);
    *completed = s.ok();
  }
  ::close(fd);
  return s;
}

// Whether the folder holds HINV's mark: a plain file (never a link) with
// the mark's text, or the start of it when a kill cut its writing short.
bool HasMark(const std::string& folder) {
  const std::string mark = folder + "/" + kCopiesMark;
  // O_NONBLOCK keeps a pipe by this name from hanging the open; the file type is checked
  // afterwards.
  int fd = ::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  std::string text;
  const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                     st.st_size <= static_cast<off_t>(sizeof kMarkText) &&
                     ReadAll(fd, mark, &text).ok();
  ::close(fd);
  // Compares just as many characters as were read: "HINV CO" or an empty file passes, "HINV X"
  // does not.
  return plain && std::string(kMarkText).compare(0, text.size(), text) == 0;
}

// Folders of copies no program holds were never committed. Only HINV's
// own go: marked ones, and empty ones (rmdir removes nothing else).
void DiscardStaleCopies(const std::string& dir,
                        std::vector<std::string>* discarded) {
  std::vector<std::string> names;
  // Clearing up is optional work: a folder that cannot be listed is left alone and no error is
  // raised.
  if (!ListFolder(dir, &names).ok()) return;
  for (const std::string& n : names) {
    if (!CopiesName(n)) continue;
    const std::string path = dir + "/" + n;
    if (IsLink(path) || !IsFolder(path)) continue;
    // Declared inside the loop, so each folder's lock is held through its removal and dropped
    // before the next.
    FolderLock lock;
    if (!lock.Lock(path).ok()) continue;  // an import at work in it
    const bool gone = HasMark(path) ? RemoveCopiesFolder(path).ok()
                                    : ::rmdir(path.c_str()) == 0;
    if (gone) discarded->push_back(n);
  }
}

}  // namespace

FolderLock::~FolderLock() { Unlock(); }

// Gives up any earlier lock first, so one object holds at most one folder. It does not wait: a
// folder locked elsewhere is an error, which DiscardStaleCopies takes as a sign to leave it.
Status FolderLock::Lock(const std::string& folder) {
  Unlock();
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) return PosixError(errno, folder);
  Status s = Flock(fd_, false, folder);
  if (!s.ok()) Unlock();
  return s;
}

void FolderLock::Unlock() {
  // Closing the descriptor is what releases the flock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The mark is written and synced before the caller can put copies in, then the new folder and its
// parent are synced. If a step after the making fails, the folder is removed again.
Status MakeCopiesFolder(const std::string& dir, std::string* made) {
  Status s = MakeUniqueFolder(dir + "/" + kCopiesPrefix, made);
  if (!s.ok()) return s;
  const std::string mark = *made + "/" + kCopiesMark;
  int fd = ::open(mark.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) s = PosixError(errno, mark);
  if (s.ok()) s = WriteAll(fd, kMarkText, mark);
  if (s.ok() && ::fdatasync(fd) != 0) s = PosixError(errno, mark);
  if (fd >= 0) ::close(fd);
  if (s.ok()) s = SyncFolder(*made);
  if (s.ok()) s = SyncFolder(dir);
  if (!s.ok()) RemoveCopiesFolder(*made);
  return s;
}

Status RemoveCopiesFolder(const std::string& folder) {
  std::vector<std::string> names;
  Status s = ListFolder(folder, &names);
  // The mark is passed over here, and the first failure stops further removals, so a folder only
  // partly emptied keeps its mark.
  for (const std::string& n : names)
    if (s.ok() && n != kCopiesMark) s = RemoveTree(folder + "/" + n);
  if (s.ok()) s = RemoveTree(folder);  // the mark, then the folder
  return s;
}

// Leaves the emptied folder of copies in place; removing it is up to the caller or a later
// settling.
Status SwitchCopies(const std::string& dir, const std::string& copies,
                    const std::vector<std::string>& names) {
  std::string text = std::string(kHeader) + "\nCOPIES " + copies + "\n";
  for (const std::string& n : names) {
    // Names are checked before any file is made, so a bad one changes nothing on disk.
    if (!PlainName(n)) return Status(kSystemError, n + ": not a file name");
    text += n + "\n";
  }
  text += "END\n";
  // Written whole and synced inside the copies, then renamed into dir: the
  // record is there complete or not at all.
  const std::string draft = dir + "/" + copies + "/" + kSwitchIntent;
  const std::string intent = dir + "/" + kSwitchIntent;
  int fd = ::open(draft.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return PosixError(errno, draft);
  // Locked while still a draft, because the lock stays with the file through the rename: the
  // record is already locked when it first appears, and RollForward waits until it is closed.
  Status s = Flock(fd, false, draft);
  if (s.ok()) s = WriteAll(fd, text, draft);
  if (s.ok() && ::fdatasync(fd) != 0) s = PosixError(errno, draft);
  if (s.ok()) s = RenamePath(draft, intent);
  if (s.ok()) s = SyncFolder(dir);  // committed from here on
  // If this or a later step fails, the record may remain, and the next settling carries on from
  // it.
  if (s.ok()) s = RenameCopies(dir, copies, names);
  if (s.ok()) s = RemoveFile(intent);
  if (s.ok()) s = SyncFolder(dir);
  ::close(fd);
  return s;
}

Status SettleFolder(const std::string& dir, Settled* settled) {
  *settled = Settled();
  Status s = RollForward(dir, &settled->completed);
  // After a failed roll forward nothing is discarded, since the record may still name copies that
  // are waiting to be moved.
  if (!s.ok()) return s;
  DiscardStaleCopies(dir, &settled->discarded);
  return Status::OK();
}

Status SettleFolderAndSay(const std::string& dir) {
  Settled settled;
  Status s = SettleFolder(dir, &settled);
  if (settled.completed) {
    Notice(dir +
           ": an import cut short was completed; its files are now in place");
  }
  for (const std::string& name : settled.discarded) {
    Notice(dir + ": the copies of an import cut short before its switch (" +
           name + ") were removed; the files are as they were");
  }
  return s;
}

// One setting for the whole program; null silences the lines.
void SetSettleNotice(void (*notice)(const std::string& line)) {
  g_notice = notice;
}

}  // namespace hinv::rt
