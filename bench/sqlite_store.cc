#include "bench/sqlite_store.h"

#include <filesystem>

namespace hinv::bench {

namespace fs = std::filesystem;

namespace {

// Same columns as ITEM. Texts are stored without their padding and compare
// under NOCASE, which folds ASCII letters only: the key order of HINV.
// Rows live in rowid order, which is the order of adding, and an index
// orders equal values by rowid: the order of a duplicates key.
const char kSchema[] =
    "CREATE TABLE item("
    " room_no INTEGER NOT NULL,"
    " item TEXT NOT NULL COLLATE NOCASE,"
    " value INTEGER NOT NULL,"
    " cover INTEGER NOT NULL,"
    " ser_no TEXT NOT NULL,"
    " date_acquird INTEGER NOT NULL,"
    " date_desposd INTEGER NOT NULL,"
    " owner INTEGER NOT NULL,"
    " update_date INTEGER NOT NULL,"
    " last_time INTEGER NOT NULL);";
const char kIndexes[] =
    "CREATE INDEX item_key ON item(item);"
    "CREATE INDEX owner_key ON item(owner, item);"
    "CREATE INDEX rno_key ON item(room_no, item);"
    "CREATE INDEX cover_key ON item(cover, item);";
const char kColumns[] =
    "room_no, item, value, cover, ser_no, date_acquird, date_desposd, owner,"
    " update_date, last_time";

}  // namespace

SqliteStore::SqliteStore(std::string dir, Journal journal)
    : dir_(std::move(dir)), path_(dir_ + "/item.db"), journal_(journal) {}

SqliteStore::~SqliteStore() { Close(); }

bool SqliteStore::Exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  std::string text =
      std::string(name()) + ": " + (msg ? msg : "error") + " in " + sql;
  sqlite3_free(msg);
  return Fail(text);
}

bool SqliteStore::Prepare(const char* sql, sqlite3_stmt** stmt) {
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt,
                         nullptr) == SQLITE_OK)
    return true;
  return Fail(std::string(name()) + ": " + sqlite3_errmsg(db_) + " in " + sql);
}

bool SqliteStore::Open() {
  if (db_) return true;
  if (sqlite3_open_v2(path_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK)
    return Fail(std::string(name()) + ": cannot open " + path_);
  // synchronous=FULL: a commit is on disk when it returns, as HINV's writes
  // are. The cache gets 32 MB, the memory HINV may use while browsing.
  const char* setup =
      journal_ == Journal::kRollback
          ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
            " PRAGMA cache_size=-32768;"
          : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
            " PRAGMA cache_size=-32768;";
  if (journal_ == Journal::kFair) {
    // As HINV holds its files: locked for the session, no lock taken and
    // released per statement, and mapped (the largest mapping this SQLite
    // allows, far above the file of a million items).
    if (!Exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA mmap_size=2147418112;"))
      return false;
  }
  return Exec(setup);
}

bool SqliteStore::PrepareAll() {
  if (insert_) return true;
  std::string insert = std::string("INSERT INTO item(") + kColumns +
                       ") VALUES(?,?,?,?,?,?,?,?,?,?)";
  std::string page =
      std::string("SELECT rowid, ") + kColumns +
      " FROM item WHERE item >= ?1 ORDER BY item, rowid LIMIT 16";
  std::string locate = std::string("SELECT rowid, ") + kColumns +
                       " FROM item WHERE room_no = ?1 AND item >= ?2"
                       " ORDER BY room_no, item, rowid LIMIT 1";
  std::string scan_key =
      std::string("SELECT ") + kColumns + " FROM item ORDER BY item, rowid";
  std::string scan_physical = std::string("SELECT ") + kColumns + " FROM item";
  return Prepare(insert.c_str(), &insert_) &&
         Prepare(
             "UPDATE item SET room_no=?1, item=?2, value=?3, cover=?4,"
             " ser_no=?5, date_acquird=?6, date_desposd=?7, owner=?8,"
             " update_date=?9, last_time=?10 WHERE rowid=?11",
             &update_) &&
         Prepare("DELETE FROM item WHERE rowid=?1", &delete_) &&
         Prepare(page.c_str(), &page_) && Prepare(locate.c_str(), &locate_) &&
         Prepare(scan_key.c_str(), &scan_key_) &&
         Prepare(scan_physical.c_str(), &scan_physical_);
}

void SqliteStore::FinalizeAll() {
  for (sqlite3_stmt** s : {&insert_, &update_, &delete_, &page_, &locate_,
                           &scan_key_, &scan_physical_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

void SqliteStore::Close() {
  if (!db_) return;
  FinalizeAll();
  sqlite3_close(db_);
  db_ = nullptr;
}

void SqliteStore::BindRow(sqlite3_stmt* stmt, const ItemRow& row) {
  sqlite3_bind_int(stmt, 1, row.room_no);
  sqlite3_bind_text(stmt, 2, row.item.data(), int(row.item.size()),
                    SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 3, row.value);
  sqlite3_bind_int(stmt, 4, row.cover);
  sqlite3_bind_text(stmt, 5, row.ser_no.data(), int(row.ser_no.size()),
                    SQLITE_STATIC);
  sqlite3_bind_int(stmt, 6, row.date_acquird);
  sqlite3_bind_int(stmt, 7, row.date_desposd);
  sqlite3_bind_int(stmt, 8, row.owner);
  sqlite3_bind_int(stmt, 9, row.update_date);
  sqlite3_bind_int(stmt, 10, row.last_time);
}

bool SqliteStore::StepDone(sqlite3_stmt* stmt, const char* what) {
  int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc == SQLITE_DONE) return true;
  return Fail(std::string(name()) + " " + what + ": " + sqlite3_errmsg(db_));
}

bool SqliteStore::Checkpoint() {
  return journal_ == Journal::kRollback ||
         Exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

// The fastest way SQLite loads: one transaction, the table filled first and
// the indexes built after it; in WAL mode the load is checkpointed into the
// database so that it ends where the rollback load ends.
bool SqliteStore::Load(uint32_t n) {
  Close();
  std::error_code ec;
  fs::remove_all(dir_, ec);
  fs::create_directories(dir_, ec);
  if (ec) return Fail(std::string(name()) + ": cannot make " + dir_);
  if (!Open() || !Exec("BEGIN;") || !Exec(kSchema) || !PrepareAll())
    return false;
  for (uint32_t i = 0; i < n; ++i) {
    ItemRow row = MakeItem(i);
    BindRow(insert_, row);
    if (!StepDone(insert_, "insert")) return false;
  }
  return Exec(kIndexes) && Exec("COMMIT;") && Checkpoint();
}

// Every read query must walk an index in order, never sort: a sort would
// make SQLite slower than it need be and the comparison unfair to it.
bool SqliteStore::SelfCheck() {
  if (!PrepareAll()) return false;
  for (sqlite3_stmt* stmt : {page_, locate_, scan_key_}) {
    std::string sql = std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(stmt);
    sqlite3_stmt* plan = nullptr;
    if (!Prepare(sql.c_str(), &plan)) return false;
    std::string steps;
    while (sqlite3_step(plan) == SQLITE_ROW)
      steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) +
               std::string("; ");
    sqlite3_finalize(plan);
    if (steps.find("TEMP B-TREE") != std::string::npos ||
        steps.find("INDEX") == std::string::npos)
      return Fail(std::string(name()) +
                  ": query sorts instead of using an "
                  "index: " +
                  sqlite3_sql(stmt) + " -> " + steps);
  }
  return true;
}

bool SqliteStore::Add(const ItemRow& row) {
  if (!PrepareAll()) return false;
  BindRow(insert_, row);
  return StepDone(insert_, "insert");
}

bool SqliteStore::Change(uint32_t id, const ItemRow& row) {
  if (!PrepareAll()) return false;
  BindRow(update_, row);
  sqlite3_bind_int64(update_, 11, id);
  if (!StepDone(update_, "update")) return false;
  return sqlite3_changes(db_) == 1 ||
         Fail(std::string(name()) + " update: no row " + std::to_string(id));
}

bool SqliteStore::Delete(uint32_t id) {
  if (!PrepareAll()) return false;
  sqlite3_bind_int64(delete_, 1, id);
  if (!StepDone(delete_, "delete")) return false;
  return sqlite3_changes(db_) == 1 ||
         Fail(std::string(name()) + " delete: no row " + std::to_string(id));
}

int SqliteStore::ListPage(const std::string& text, uint32_t ids[kPageRows]) {
  if (!PrepareAll()) return -1;
  sqlite3_bind_text(page_, 1, text.data(), int(text.size()), SQLITE_STATIC);
  int n = 0;
  while (n < kPageRows && sqlite3_step(page_) == SQLITE_ROW)
    ids[n++] = uint32_t(sqlite3_column_int64(page_, 0));
  sqlite3_reset(page_);
  return n;
}

uint32_t SqliteStore::Locate(uint8_t room, const std::string& text) {
  if (!PrepareAll()) return 0;
  sqlite3_bind_int(locate_, 1, room);
  sqlite3_bind_text(locate_, 2, text.data(), int(text.size()), SQLITE_STATIC);
  uint32_t id = 0;
  if (sqlite3_step(locate_) == SQLITE_ROW)
    id = uint32_t(sqlite3_column_int64(locate_, 0));
  sqlite3_reset(locate_);
  return id;
}

bool SqliteStore::Scan(sqlite3_stmt* stmt, uint64_t* count, int64_t* total) {
  uint64_t c = 0;
  int64_t t = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    ++c;
    t += sqlite3_column_int64(stmt, 2);
  }
  sqlite3_reset(stmt);
  *count = c;
  *total = t;
  return rc == SQLITE_DONE ||
         Fail(std::string(name()) + " scan: " + sqlite3_errmsg(db_));
}

bool SqliteStore::ScanKeyOrder(uint64_t* count, int64_t* total) {
  return PrepareAll() && Scan(scan_key_, count, total);
}

bool SqliteStore::ScanPhysical(uint64_t* count, int64_t* total) {
  return PrepareAll() && Scan(scan_physical_, count, total);
}

// VACUUM rewrites the file without its free pages (HINV's compaction) and
// REINDEX rebuilds the indexes, as HINV's reorganise does both.
bool SqliteStore::Reorganise() {
  FinalizeAll();
  return Exec("VACUUM;") && Exec("REINDEX item;") && Checkpoint();
}

bool SqliteStore::RebuildKeys() {
  FinalizeAll();
  return Exec("REINDEX item;");
}

uint64_t SqliteStore::BytesOnDisk() {
  uint64_t bytes = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec))
    if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

}  // namespace hinv::bench
