/*
 * Lets a report be written to a hidden file beside its destination and put in place in one step.
 * Begin() makes that file and returns the device name to print to, Commit() renames it over the
 * destination, and Discard(), also run by the destructor, deletes it. The output must be
 * completely written before Commit().
 */
#include "runtime/print/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runtime/base/values.h"
#include "runtime/print/report.h"

namespace hinv::rt {

namespace {

Status SystemError(const std::string& where, int err) {
  return Status(kSystemError, where + ": " + std::strerror(err));
}

// Copies the whole of from into the open file fd.
Status CopyInto(const std::string& from, int fd) {
  // O_NOFOLLOW refuses a symbolic link, in keeping with Begin(), which stages regular files and
  // not links.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return SystemError(from, errno);
  std::vector<char> buf(64 * 1024);
  Status s;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) s = SystemError(from, errno);
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && s.ok();) {
      ssize_t w = ::write(fd, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) s = SystemError(from, errno);
      if (w > 0) done += w;
    }
    if (!s.ok()) break;
  }
  ::close(in);
  return s;
}

// The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644,
// where mkostemps() alone would leave 0600.
mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

StagedOutput::~StagedOutput() { Discard(); }

Status StagedOutput::Begin(const std::string& device,
                           std::string* staged_device) {
  Discard();
  *staged_device = device;
  const Device d = ResolveDevice(device);
  if (d.kind != DeviceKind::kFile && d.kind != DeviceKind::kPdf)
    return Status::OK();
  if (IsOwnFile(d.host_path)) return Status::OK();
  struct stat st;
  // lstat() sees a link itself; links and devices are written directly, because a rename would
  // replace them.
  const bool exists = ::lstat(d.host_path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return Status::OK();

  const std::filesystem::path final_path(d.host_path);
  std::filesystem::path parent = final_path.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return Status(kSystemError, d.host_path + ": " + ec.message());
  // The staged name ends as the file's does, so that a PDF stays a PDF.
  const std::string tail = "-" + final_path.filename().string();
  // The same folder keeps the rename within one file system. out/r.pdf becomes something like
  // out/.hinv-a1B2c3-r.pdf.
  std::string temp = parent.string() + "/.hinv-XXXXXX" + tail;
  int fd = ::mkostemps(temp.data(), int(tail.size()), O_CLOEXEC);
  if (fd < 0) return SystemError(d.host_path, errno);
  Status s;
  if (::fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0)
    s = SystemError(d.host_path, errno);
  // A PDF adds to the document of the same run, never to the file there.
  if (s.ok() && d.append && exists && d.kind == DeviceKind::kFile)
    s = CopyInto(d.host_path, fd);
  ::close(fd);
  // Set before the error check, so that Discard() can find the file to delete.
  temp_ = temp;
  final_ = d.host_path;
  if (!s.ok()) {
    Discard();
    return s;
  }
  // Keeps a relative folder whose name begins with "+" from being read as the append marker.
  std::string name = temp[0] == '/' ? temp : "./" + temp;
  std::string cp437;
  if (!Utf8ToCp437(name, &cp437)) {
    Discard();
    return Status(kSystemError, d.host_path + ": the name cannot be kept");
  }
  *staged_device = (d.append ? "+" : "") + cp437;
  return Status::OK();
}

// Does nothing when Begin() left the device unstaged. A failed rename leaves the destination as it
// was.
Status StagedOutput::Commit() {
  if (temp_.empty()) return Status::OK();
  if (::rename(temp_.c_str(), final_.c_str()) != 0) {
    Status s = SystemError(final_, errno);
    Discard();
    return s;
  }
  temp_.clear();
  return Status::OK();
}

void StagedOutput::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace hinv::rt
