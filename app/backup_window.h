// The backup of the running program: F8 (Alt-B) on the main menu, and the
// backup a clean exit writes to HINV_BACKUP_DIR.
#ifndef HINV_APP_BACKUP_WINDOW_H_
#define HINV_APP_BACKUP_WINDOW_H_

#include <string>

namespace hinv::app {

// How many exit backups HINV_BACKUP_DIR keeps.
inline constexpr size_t kKeptBackups = 10;

// The archive name the window offers: HINV-YYYY-MM-DD.tar.zst in the
// folder of HINV_BACKUP_DIR, or in backup/ under the data folder.
std::string DefaultBackupName();

// The window: asks for the archive name, writes the backup of the open
// files with a progress line, and says where it went (or why not).
void BACKUP();

// Notes how the data files stand when the run begins (the menu, once the
// files are open: a file created at start-up is not the run's writing).
void NoteFilesAtStart();
// With HINV_BACKUP_DIR set and a data file written since NoteFilesAtStart,
// writes HINV-YYYY-MM-DD-HHMMSS.tar.zst there and keeps the newest
// kKeptBackups. The files must still be open. Returns false with *why when
// the backup failed.
bool BackupAtExit(std::string* why);

}  // namespace hinv::app

#endif  // HINV_APP_BACKUP_WINDOW_H_
