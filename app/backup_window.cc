/*
 * Writes the data files to a dated archive, either from a window the user opens or at exit when
 * HINV_BACKUP_DIR is set. BACKUP offers a default name, lets the user edit it and hands it to
 * Write, which reports progress and outcome on the screen. The exit path has no window:
 * NoteFilesAtStart must run first, because BackupAtExit compares the files' present stamps with
 * the ones kept then and writes only when they differ. Both paths end in exchange::WriteBackup.
 */
#include "app/backup_window.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "exchange/backup.h"
#include "exchange/formats.h"
#include "runtime/base/picture.h"
#include "runtime/base/values.h"
#include "runtime/screen/keyboard.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/window.h"
#include "runtime/storage/atomic_file.h"

namespace hinv::app {

namespace {

constexpr int kNameWidth = 60;
constexpr uint8_t kWindowAttr = 0x1F;  // white on blue
constexpr uint8_t kFrameAttr = 0x1E;   // yellow on blue

std::string BackupFolder() {
  const char* dir = std::getenv("HINV_BACKUP_DIR");
  // A variable set to nothing counts as unset. Without it the folder is backup under the data
  // folder, written as plain "backup" when that is the current folder.
  if (dir != nullptr && dir[0] != '\0') return dir;
  return rt::DataFile::directory() == "."
             ? "backup"
             : rt::DataFile::directory() + "/backup";
}

std::vector<rt::FileStamp>& StartStamps() {
  static std::vector<rt::FileStamp> stamps;
  return stamps;
}

std::vector<rt::FileStamp> Stamps() {
  std::vector<rt::FileStamp> stamps;
  // The stamps follow the order of EveryFile, so two lists can be compared element by element.
  for (rt::DataFile* f : data::EveryFile())
    stamps.push_back(rt::StampOf(rt::DataFile::directory() + "/" +
                                 std::string(f->def().file_name)));
  return stamps;
}

// The lines under the name: the progress, then the outcome.
void Say(rt::Window& w, const std::string& first, const std::string& second) {
  w.Slot(5, 3, 66, rt::Cp(first));
  w.Slot(6, 3, 66, rt::Cp(second));
  rt::Flush(true);
}

// Writes the archive with a progress line; the outcome in the window.
void Write(rt::Window& w, const std::string& name) {
  Say(w, "Writing the backup ...", "");
  // No real percentage is -1, so the first call draws even at 0%. After that the line is redrawn
  // only when the whole percentage changes.
  int shown = -1;
  rt::Status s = exchange::WriteBackup(name, [&](uint64_t done,
                                                 uint64_t total) {
    // 1 of 3 gives 33; a total of zero counts as done, which also avoids dividing by zero.
    const int percent = total == 0 ? 100 : int(done * 100 / total);
    if (percent == shown) return;
    shown = percent;
    char line[48];
    std::snprintf(line, sizeof line, "Writing the backup ... %3d%%", percent);
    w.Slot(5, 3, 66, line);
    rt::Flush();
  });
  if (s.ok()) {
    Say(w, "Backup written to", rt::AbsolutePath(name));
  } else {
    Say(w, "The backup was not written:", s.text());
    rt::Bell();
  }
}

}  // namespace

std::string DefaultBackupName() {
  return BackupFolder() + "/HINV-" + exchange::DateText(rt::Today()) +
         ".tar.zst";
}

void BACKUP() {
  rt::WindowDef def;
  def.row = 9;
  def.col = 5;
  def.height = 9;
  def.width = 72;
  def.attr = kWindowAttr;
  def.frame = rt::Frame::kDouble;
  def.frame_attr = kFrameAttr;
  def.help = "backup";
  rt::Window w(def);
  w.HideCursor();
  w.Text(1, 26, "Backup of the data files");
  w.Text(3, 3, "Archive:");
  w.Text(8, 3, "Enter or F10 writes it (.tar.zst or .tar.gz), Esc leaves");
  std::string name = rt::Cp(DefaultBackupName());
  w.AddStop();
  rt::TextVar var{[&] { return rt::Pad(name, kNameWidth); },
                  [&](const std::string& v) { name = v; }};
  w.AddText(3, 12, rt::Picture::Text(kNameWidth), var, "backup");
  const int last = w.AddStop();
  w.Display();
  w.AlertAll({rt::kAcceptKey, rt::kRejectKey});
  for (;;) {
    rt::AcceptResult r = w.Accept();
    if (r.alerted && r.key == rt::kRejectKey) return;
    if (r.field == 1 && r.key == rt::kEsc) return;
    if ((r.alerted && r.key == rt::kAcceptKey) || r.field == last) {
      w.TakeAll();
      break;
    }
  }
  const std::string path = rt::Cp437ToUtf8(rt::Trim(name));
  Write(w, path);
  w.Text(8, 3, rt::Pad("Press a key", 66));
  rt::TakeKey();
}

void NoteFilesAtStart() { StartStamps() = Stamps(); }

bool BackupAtExit(std::string* why) {
  const char* dir = std::getenv("HINV_BACKUP_DIR");
  if (dir == nullptr || dir[0] == '\0' || Stamps() == StartStamps())
    return true;
  char stamp[16];
  // Clock counts hundredths of a second: 4765500 gives 47655 seconds, printed as -131415.
  const int32_t secs = rt::Clock() / 100;
  std::snprintf(stamp, sizeof stamp, "-%02d%02d%02d", secs / 3600,
                secs / 60 % 60, secs % 60);
  const std::string name = std::string(dir) + "/HINV-" +
                           exchange::DateText(rt::Today()) + stamp + ".tar.zst";
  rt::Status s = exchange::WriteBackup(name);
  // Old backups are pruned only after the new one is written, so a failed write removes none.
  if (s.ok()) s = exchange::PruneBackups(dir, kKeptBackups);
  if (!s.ok()) *why = s.text();
  return s.ok();
}

}  // namespace hinv::app
