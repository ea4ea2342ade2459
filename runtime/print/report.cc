#include "runtime/print/report.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runtime/base/shutdown.h"
#include "runtime/base/values.h"
#include "runtime/print/output_wait.h"
#include "runtime/print/pdf_device.h"
#include "runtime/screen/terminal.h"

extern char** environ;

namespace hinv::rt {

// ---------------------------------------------------------------- Section

Section::Section(std::string image) : image_(std::move(image)) {
  // Line n starts after the (n-1)th LF, past any CR bytes that follow it.
  size_t pos = 0;
  for (;;) {
    while (pos < image_.size() && image_[pos] == '\r') ++pos;
    line_offset_.push_back(static_cast<int>(pos));
    size_t lf = image_.find('\n', pos);
    if (lf == std::string::npos) break;
    ++lines_;
    pos = lf + 1;
  }
}

int Section::AddSlot(int line, int col, int width) {
  assert(line >= 1 && line <= static_cast<int>(line_offset_.size()));
  int offset = line_offset_[line - 1] + col - 1;
  assert(offset + width <= static_cast<int>(image_.size()));
  for (int i = 0; i < width; ++i) {
    assert(image_[offset + i] != '\r' && image_[offset + i] != '\n' &&
           image_[offset + i] != '\f');
  }
  slots_.push_back({offset, width});
  return static_cast<int>(slots_.size()) - 1;
}

void Section::Set(int slot, std::string_view cp437) {
  const Slot& s = slots_[slot];
  size_t n = std::min<size_t>(cp437.size(), s.width);
  char* dst = image_.data() + s.offset;
  std::memcpy(dst, cp437.data(), n);
  std::memset(dst + n, ' ', s.width - n);
}

std::string_view Section::Get(int slot) const {
  const Slot& s = slots_[slot];
  return std::string_view(image_).substr(s.offset, s.width);
}

int16_t Wrap16(int32_t v) {
  uint32_t low = static_cast<uint32_t>(v) & 0xFFFFu;
  return static_cast<int16_t>(low >= 0x8000u
                                  ? static_cast<int32_t>(low) - 0x10000
                                  : static_cast<int32_t>(low));
}

// ---------------------------------------------------------------- devices

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string TrimBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

std::string DriveFolder(char letter) {
  std::string var = "HINV_DRIVE_";
  var += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const char* v = getenv(var.c_str());
  return v && *v ? v : ".";
}

}  // namespace

Device ResolveDevice(std::string_view name_in) {
  Device d;
  std::string name = TrimBlanks(name_in);
  if (!name.empty() && name[0] == '+') {
    d.append = true;
    name.erase(0, 1);
  }
  std::string word = Upper(name);
  if (!word.empty() && word.back() == ':') word.pop_back();
  if (word == "PRN" || word == "LPT1" || word == "LPT2" || word == "LPT3") {
    d.kind = DeviceKind::kPrinter;
    return d;
  }
  if (word == "NUL") {
    d.kind = DeviceKind::kNull;
    return d;
  }
  if (word == "CON") {
    d.kind = DeviceKind::kConsole;
    return d;
  }
  d.kind = DeviceKind::kFile;
  std::string rest = name;
  std::string folder;
  bool drive = rest.size() >= 2 &&
               std::isalpha(static_cast<unsigned char>(rest[0])) &&
               rest[1] == ':';
  if (drive) {
    folder = DriveFolder(rest[0]);
    rest.erase(0, 2);
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  // The name is code page 437 text; host file names are UTF-8.
  rest = Cp437ToUtf8(rest);
  if (!drive) {
    d.host_path = rest;
  } else if (rest.empty()) {
    d.host_path = folder;
  } else {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (rest[0] != '/') rest.insert(0, "/");
    d.host_path = folder == "/" ? rest : folder + rest;
  }
  if (IsPdfPath(d.host_path)) d.kind = DeviceKind::kPdf;
  return d;
}

namespace {

struct OwnFiles {
  std::string folder = ".";
  std::vector<std::string> names;
};
OwnFiles& Own() {
  static OwnFiles own;
  return own;
}
std::vector<std::string>& OwnFileNames() { return Own().names; }

bool RealPath(const std::string& path, std::string* out) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return false;
  *out = buf;
  return true;
}

}  // namespace

void SetOwnFiles(const std::string& data_folder,
                 std::vector<std::string> file_names) {
  Own().folder = data_folder.empty() ? "." : data_folder;
  Own().names = std::move(file_names);
}

namespace {

// Whether a file name (upper case) is one of the own names: the name itself
// or a file beside it with the same stem.
bool OwnName(const std::string& base) {
  if (base == "HINV_1.HLP") return true;
  for (const std::string& name : OwnFileNames()) {
    std::string own = Upper(name);
    if (base == own) return true;
    std::string stem = own.substr(0, own.rfind('.')) + ".";
    if (base.compare(0, stem.size(), stem) == 0) return true;
  }
  return false;
}

// Whether an existing file is one of the own files under another name (a
// hard link).
bool SameAsOwnFile(const std::string& host_path) {
  struct stat target;
  if (stat(host_path.c_str(), &target) != 0) return false;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(Own().folder, ec)) {
    if (!OwnName(Upper(entry.path().filename().string()))) continue;
    struct stat own;
    if (stat(entry.path().c_str(), &own) == 0 && own.st_dev == target.st_dev &&
        own.st_ino == target.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsOwnFile(const std::string& host_path) {
  if (Upper(std::filesystem::path(host_path).filename().string()) ==
      "HINV_1.HLP") {
    return true;
  }
  // The file the name will open: links and ".." resolved where the folders
  // exist, and lexically past them (missing folders are created as plain
  // folders, so "new/../ITEM.DAT" is ITEM.DAT).
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(host_path, ec);
  if (!ec) full = std::filesystem::weakly_canonical(full, ec);
  if (ec || host_path.empty()) return false;  // the open fails, says why
  std::string base = Upper(full.filename().string());
  if (base == "HINV_1.HLP") return true;
  std::string data_folder;
  if (RealPath(Own().folder, &data_folder) &&
      data_folder == full.parent_path().string() && OwnName(base)) {
    return true;
  }
  return SameAsOwnFile(full.string());
}

// ---------------------------------------------------------------- sinks

class Layout::Sink {
 public:
  virtual ~Sink() = default;
  virtual Status Write(std::string_view bytes) = 0;
  virtual Status Close() = 0;
};

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr size_t kFileBlockSize = 1024 * 1024;

Status SystemError(const std::string& where, int err) {
  return Status(kSystemError, where + ": " + strerror(err));
}

// Devices and the print command's pipe are non-blocking: a reader that
// takes nothing is waited for in WaitWritable, which can be interrupted.
Status WriteAll(int fd, const char* p, size_t n, const std::string& where,
                const std::string& who = "the device") {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        Status s = WaitWritable(fd, who, where);
        if (!s.ok()) return s;
        continue;
      }
      return SystemError(where, errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return Status::OK();
}

// A host file, written through a buffer in whole blocks. On a plain file the
// blocks end on multiples of the block size in the file (the first one is
// cut short when an append starts inside a block): the kernel takes
// aligned blocks in whole large pages, unaligned ones cost half as much
// again. Devices and FIFOs get the smaller buffer so that their reader sees
// the output sooner.
class FileSink : public Layout::Sink {
 public:
  FileSink(int fd, std::string path, size_t block, uint64_t start)
      : fd_(fd), path_(std::move(path)), block_(block) {
    buffer_.reserve(block_);
    room_ = block_ - static_cast<size_t>(start % block_);
  }
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      size_t take = std::min(bytes.size(), room_ - buffer_.size());
      buffer_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (buffer_.size() == room_) {
        Status s = Drain();
        if (!s.ok()) return s;
        room_ = block_;
      }
    }
    return Status::OK();
  }
  Status Close() override {
    Status s = Drain();
    int rc = ::close(fd_);
    fd_ = -1;
    if (s.ok() && rc != 0) s = SystemError(path_, errno);
    return s;
  }

 private:
  Status Drain() {
    Status s = WriteAll(fd_, buffer_.data(), buffer_.size(), path_);
    buffer_.clear();
    return s;
  }
  int fd_;
  std::string path_;
  size_t block_;
  size_t room_;  // what the buffer takes before it is written
  std::string buffer_;
};

class NullSink : public Layout::Sink {
 public:
  Status Write(std::string_view) override { return Status::OK(); }
  Status Close() override { return Status::OK(); }
};

// What went to CON since the last report run ended, shown by
// FinishReportOutput. Kept to a size the viewer can page through.
constexpr size_t kConsoleLimit = 16 * 1024 * 1024;
struct ConsoleOutput {
  std::string bytes;
  bool pending = false;
  bool cut = false;  // more came than is kept
};
ConsoleOutput& Console() {
  static ConsoleOutput c;
  return c;
}

class ConsoleSink : public Layout::Sink {
 public:
  Status Write(std::string_view bytes) override {
    std::string& out = Console().bytes;
    size_t room = kConsoleLimit - std::min(out.size(), kConsoleLimit);
    if (bytes.size() > room) Console().cut = true;
    out.append(bytes.substr(0, room));
    return Status::OK();
  }
  Status Close() override { return Status::OK(); }
};

// The print command's process group while a job runs (0: none), for the
// shutdown hook, which may run in a signal handler.
volatile sig_atomic_t g_print_group = 0;

// A program that ends during a report ends its print command too, with all
// it started: a report cut short is never printed, and nothing of the job
// runs on after the program.
void EndPrintCommandNow() {
  const pid_t group = g_print_group;
  if (group > 0) ::kill(-group, SIGTERM);
}

// The print job: the print command with a pipe to its standard input. It
// stays open from the device check through the report proper (which appends)
// until FinishReportOutput, so one run is one job.
struct PrintJob {
  pid_t pid = -1;
  int fd = -1;
  std::string command;
  std::string buffer;
  Status error;

  bool open() const { return pid > 0; }

  Status Start() {
    const char* setting = getenv("HINV_PRINT_COMMAND");
    std::string line = setting && *setting ? setting : "lp";
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < line.size()) {
      size_t start = line.find_first_not_of(" \t", pos);
      if (start == std::string::npos) break;
      size_t end = line.find_first_of(" \t", start);
      if (end == std::string::npos) end = line.size();
      args.push_back(line.substr(start, end - start));
      pos = end;
    }
    command = line;
    error = Status::OK();
    if (args.empty())
      return Status(kSystemError, "print command: no program named");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return SystemError(command, errno);
    // A print command that ends early must give a write error, not SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // Its messages would scribble over the screen.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t dfl;
    sigemptyset(&dfl);
    sigaddset(&dfl, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dfl);
    // A process group of its own, so that it can be ended with everything
    // it starts.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    int rc =
        posix_spawnp(&child, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      return SystemError(command, rc);
    }
    pid = child;
    g_print_group = child;
    AddShutdownHook(&EndPrintCommandNow);
    fd = fds[1];
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    buffer.reserve(kBufferSize);
    return Status::OK();
  }

  // cp437 into UTF-8; CR, LF, FF and the other control bytes pass as they
  // are.
  Status Write(std::string_view bytes) {
    if (!error.ok()) return error;
    for (unsigned char b : bytes) {
      if (b < 0x80) {
        buffer.push_back(static_cast<char>(b));
      } else {
        buffer.append(GlyphOf(b));
      }
    }
    if (buffer.size() >= kBufferSize) return Drain();
    return Status::OK();
  }

  Status Drain() {
    if (!error.ok()) return error;
    // A slow print command may keep the write waiting: the screen is
    // brought up to date first.
    Flush(true);
    error = WriteAll(fd, buffer.data(), buffer.size(), command,
                     "the print command");
    buffer.clear();
    return error;
  }

  // Ends the job: closes the pipe and waits a few seconds for the command.
  // One still running then is ended, with all it started, and so is one
  // whose report was cut short (a write that failed, output stopped) at
  // once: no print command of HINV's runs on past its job.
  Status Finish() {
    if (!open()) return Status::OK();
    // A write error was shown when it happened (Layout::Fail): only what
    // the end brings is news.
    Status s = error.ok() ? Drain() : Status::OK();
    const bool whole = s.ok() && error.ok();
    Flush(true);  // drawn before the wait for the command
    ::close(fd);
    fd = -1;
    int wstatus = 0;
    bool ended = false;
    Status waited =
        whole ? WaitChildBriefly(pid, &ended, &wstatus) : Status::OK();
    if (waited.ok() && !ended) EndChildGroup(pid);
    g_print_group = 0;
    pid = -1;
    buffer.clear();
    if (!s.ok()) return s;
    if (!waited.ok()) return waited;
    if (!whole) return Status::OK();
    if (!ended) {
      return Status(
          kSystemError,
          command + ": still running after the report ended; stopped");
    }
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0) {
      return Status(kSystemError, command + ": ended with status " +
                                      std::to_string(WEXITSTATUS(wstatus)));
    }
    if (WIFSIGNALED(wstatus)) {
      return Status(kSystemError, command + ": ended by signal " +
                                      std::to_string(WTERMSIG(wstatus)));
    }
    return Status::OK();
  }

  ~PrintJob() { Finish(); }
};

PrintJob& Printer() {
  static PrintJob job;
  return job;
}

class PrinterSink : public Layout::Sink {
 public:
  Status Write(std::string_view bytes) override {
    return Printer().Write(bytes);
  }
  Status Close() override { return Printer().Drain(); }
};

// The PDF being made: the report bytes of the runs sent to one PDF file,
// drawn when the run ends (FinishReportOutput). A run's device check and its
// report proper, and the later runs to the same name with the append marker,
// go into the same document.
struct PdfJob {
  std::string host_path;
  std::string bytes;  // all of them, to draw again when pages are added
  std::unique_ptr<PdfDrawing> drawing;  // the document being drawn
  bool pending = false;
};
PdfJob& Pdf() {
  static PdfJob job;
  return job;
}

Status FinishPdf() {
  PdfJob& job = Pdf();
  if (!job.pending) return Status::OK();
  job.pending = false;
  std::unique_ptr<PdfDrawing> drawing = std::move(job.drawing);
  return drawing->Finish(job.host_path);
}

class PdfSink : public Layout::Sink {
 public:
  Status Write(std::string_view bytes) override {
    Pdf().bytes.append(bytes);
    Pdf().drawing->Add(bytes);
    return Status::OK();
  }
  Status Close() override { return Status::OK(); }
};

// Whether a file could be made or replaced at host_path: its folder can be
// written to, and the file, if there is one, is a writable plain file.
Status CheckWritable(const std::string& host_path) {
  std::filesystem::path parent = std::filesystem::path(host_path).parent_path();
  std::string folder = parent.empty() ? "." : parent.string();
  if (::access(folder.c_str(), W_OK) != 0) return SystemError(host_path, errno);
  struct stat st;
  if (::stat(host_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Status(kSystemError, host_path + ": not a plain file");
  return Status::OK();
}

Status MakeParentFolders(const std::string& host_path) {
  std::filesystem::path parent = std::filesystem::path(host_path).parent_path();
  if (parent.empty()) return Status::OK();
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return Status(kSystemError, host_path + ": " + ec.message());
  return Status::OK();
}

// The reason part of an error text "where: reason".
std::string ReasonOf(const Status& s, const std::string& where) {
  const std::string& t = s.text();
  if (t.compare(0, where.size() + 2, where + ": ") == 0) {
    return t.substr(where.size() + 2);
  }
  return t;
}

}  // namespace

// ---------------------------------------------------------------- Layout

Layout::Layout(const std::string* device, int page_length, Section* header,
               Section* footer, int16_t* page, int16_t* line)
    : device_(device),
      page_length_(page_length),
      header_(header),
      footer_(footer),
      page_var_(page),
      line_var_(line) {}

Layout::~Layout() {
  if (is_open()) Close();
}

std::string Layout::name() const {
  std::string n = TrimBlanks(*device_);
  if (!n.empty() && n[0] == '+') n.erase(0, 1);
  return n;
}

Status Layout::Open() {
  if (is_open()) return Status::OK();
  error_ = Status::OK();
  Device d = ResolveDevice(*device_);
  if (append_marker_) d.append = true;
  host_path_ = d.host_path;
  switch (d.kind) {
    case DeviceKind::kNull:
      sink_ = std::make_unique<NullSink>();
      break;
    case DeviceKind::kConsole:
      if (!d.append) {
        Console().bytes.clear();
        Console().cut = false;
      }
      Console().pending = true;
      sink_ = std::make_unique<ConsoleSink>();
      break;
    case DeviceKind::kPrinter: {
      PrintJob& job = Printer();
      if (!d.append || !job.open()) {
        Status ended = job.Finish();
        (void)ended;  // a job of an earlier run; its end was reported then
        Status s = job.Start();
        host_path_ = job.command;
        if (!s.ok()) return Fail(s);
      }
      host_path_ = job.command;
      sink_ = std::make_unique<PrinterSink>();
      break;
    }
    case DeviceKind::kPdf: {
      if (IsOwnFile(d.host_path)) {
        return Fail(Status(kSystemError,
                           d.host_path + ": it is one of HINV's own files"));
      }
      Status made = MakeParentFolders(d.host_path);
      if (made.ok()) made = CheckWritable(d.host_path);
      if (!made.ok()) return Fail(made);
      PdfJob& job = Pdf();
      // A PDF cannot be added to page by page: the pages of this run's
      // document are kept and drawn again whole. One made before (by an
      // earlier run of HINV, or before another PDF) would be replaced by
      // the new pages alone, so adding to it is refused.
      struct stat st;
      if (d.append && job.host_path != d.host_path &&
          ::stat(d.host_path.c_str(), &st) == 0) {
        return Fail(Status(kSystemError,
                           d.host_path +
                               ": pages are added only to a PDF made since "
                               "HINV started; name a new one"));
      }
      if (!d.append || job.host_path != d.host_path) {
        Status earlier = FinishPdf();
        (void)earlier;  // reported when its run ended
        job.host_path = d.host_path;
        job.bytes.clear();
        job.drawing.reset();
      }
      if (job.drawing == nullptr) {
        // A new document, or pages added to one already written: drawn
        // again from its first page.
        job.drawing = std::make_unique<PdfDrawing>();
        job.drawing->Add(job.bytes);
      }
      job.pending = true;
      sink_ = std::make_unique<PdfSink>();
      break;
    }
    case DeviceKind::kFile: {
      if (IsOwnFile(d.host_path)) {
        return Fail(Status(kSystemError,
                           d.host_path + ": it is one of HINV's own files"));
      }
      Status made = MakeParentFolders(d.host_path);
      if (!made.ok()) return Fail(made);
      // Non-blocking: a FIFO without a reader is refused at once, a device
      // that takes nothing is waited for in WaitWritable.
      int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK |
                  (d.append ? O_APPEND : O_TRUNC);
      int fd = ::open(d.host_path.c_str(), flags, 0666);
      if (fd < 0 && errno == ENXIO)
        return Fail(
            Status(kSystemError, d.host_path + ": no program is reading it"));
      if (fd < 0) return Fail(SystemError(d.host_path, errno));
      struct stat st;
      const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
      if (plain) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      const uint64_t start = plain && d.append ? uint64_t(st.st_size) : 0;
      sink_ = std::make_unique<FileSink>(
          fd, d.host_path, plain ? kFileBlockSize : kBufferSize, start);
      break;
    }
  }
  page_started_ = false;
  line_ = 0;
  page_ = 0;
  if (page_var_) *page_var_ = 0;
  if (line_var_) *line_var_ = 0;
  return Status::OK();
}

void Layout::StartPage() {
  page_ = Wrap16(static_cast<int32_t>(page_) + 1);
  if (page_var_) *page_var_ = page_;
  page_started_ = true;
  line_ = 0;
  if (header_) {
    sink_status_ = sink_->Write(header_->bytes());
    line_ = header_->lines();
  }
}

Status Layout::Print(const Section& section) {
  if (failed()) return error_;
  if (!is_open()) {
    Status s = Open();
    if (!s.ok()) return s;
  }
  sink_status_ = Status::OK();
  if (!page_started_) {
    StartPage();
  } else if (StartsPage(section)) {
    if (footer_) sink_status_ = sink_->Write(footer_->bytes());
    if (sink_status_.ok()) StartPage();
  }
  if (sink_status_.ok()) sink_status_ = sink_->Write(section.bytes());
  if (!sink_status_.ok()) return Fail(sink_status_);
  line_ += section.lines();
  if (line_var_) *line_var_ = Wrap16(line_);
  return Status::OK();
}

bool Layout::StartsPage(const Section& section) const {
  if (!page_started_) return true;
  int footer_lines = footer_ ? footer_->lines() : 0;
  return section.lines() > 0 &&
         line_ + section.lines() > page_length_ - footer_lines;
}

Status Layout::Close() {
  if (!is_open()) return error_;
  Status s;
  if (page_started_ && footer_) s = sink_->Write(footer_->bytes());
  Status closed = sink_->Close();
  if (s.ok()) s = closed;
  sink_.reset();
  page_started_ = false;
  if (!s.ok()) return Fail(s);
  return Status::OK();
}

Status Layout::Fail(Status s) {
  sink_.reset();
  page_started_ = false;
  error_ = s;
  std::string where = host_path_;
  ShowDeviceError(where, ReasonOf(s, where));
  return error_;
}

Status FinishReportOutput() {
  Status s = Printer().Finish();
  if (!s.ok()) {
    ShowDeviceError(Printer().command, ReasonOf(s, Printer().command));
  }
  const std::string pdf_path = Pdf().host_path;
  Status pdf = FinishPdf();
  if (!pdf.ok()) {
    ShowDeviceError(pdf_path, ReasonOf(pdf, pdf_path));
    if (s.ok()) s = pdf;
  }
  ConsoleOutput& con = Console();
  if (con.pending) {
    con.pending = false;
    std::vector<std::string> lines = ReportLines(con.bytes);
    if (con.cut) {
      lines.push_back("");
      lines.push_back("The rest of the report is not shown: only its first " +
                      std::to_string(kConsoleLimit >> 20) + " MB are kept.");
    }
    con.bytes.clear();
    con.bytes.shrink_to_fit();
    con.cut = false;
    ShowReportViewer(lines);
  }
  return s;
}

namespace {

// One printed line: the pieces between its carriage returns each written
// from the first column over what stands there, its trailing blanks
// dropped.
std::string OverprintedLine(std::string_view printed) {
  std::string line;
  for (size_t start = 0;;) {
    const size_t cr = printed.find('\r', start);
    std::string_view piece = printed.substr(start, cr == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : cr - start);
    if (piece.size() >= line.size()) {
      line.assign(piece);
    } else {
      line.replace(0, piece.size(), piece);
    }
    if (cr == std::string_view::npos) break;
    start = cr + 1;
  }
  line.resize(line.find_last_not_of(' ') + 1);
  return line;
}

}  // namespace

std::vector<std::string> ReportLines(std::string_view bytes) {
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = bytes.find_first_of("\n\f", start);
    lines.push_back(OverprintedLine(bytes.substr(
        start,
        end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace hinv::rt
