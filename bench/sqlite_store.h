// The same items in SQLite: a table with ITEM's columns and its four keys as
// indexes, with a commit per write under synchronous=FULL, in the rollback
// journal (DELETE) or in WAL mode; "fair" is WAL mode set up as HINV runs:
// the file locked once for the session (locking_mode=EXCLUSIVE) and read
// through a mapping of the whole file (mmap_size).
#ifndef HINV_BENCH_SQLITE_STORE_H_
#define HINV_BENCH_SQLITE_STORE_H_

#include <sqlite3.h>

#include <string>

#include "bench/store.h"

namespace hinv::bench {

class SqliteStore : public Store {
 public:
  enum class Journal { kRollback, kWal, kFair };
  SqliteStore(std::string dir, Journal journal);
  ~SqliteStore() override;

  const char* name() const override {
    return journal_ == Journal::kWal    ? "SQLite WAL"
           : journal_ == Journal::kFair ? "SQLite fair"
                                        : "SQLite rollback";
  }
  bool Load(uint32_t n) override;
  bool Open() override;
  void Close() override;
  bool Add(const ItemRow& row) override;
  bool Change(uint32_t id, const ItemRow& row) override;
  bool Delete(uint32_t id) override;
  int ListPage(const std::string& text, uint32_t ids[kPageRows]) override;
  uint32_t Locate(uint8_t room, const std::string& text) override;
  bool ScanKeyOrder(uint64_t* count, int64_t* total) override;
  bool ScanPhysical(uint64_t* count, int64_t* total) override;
  bool Reorganise() override;
  bool RebuildKeys() override;
  uint64_t BytesOnDisk() override;
  bool SelfCheck() override;

 private:
  bool Exec(const char* sql);
  bool Prepare(const char* sql, sqlite3_stmt** stmt);
  bool PrepareAll();
  void FinalizeAll();
  void BindRow(sqlite3_stmt* stmt, const ItemRow& row);
  bool StepDone(sqlite3_stmt* stmt, const char* what);
  bool Scan(sqlite3_stmt* stmt, uint64_t* count, int64_t* total);
  bool Checkpoint();

  std::string dir_;
  std::string path_;
  Journal journal_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* page_ = nullptr;
  sqlite3_stmt* locate_ = nullptr;
  sqlite3_stmt* scan_key_ = nullptr;
  sqlite3_stmt* scan_physical_ = nullptr;
};

}  // namespace hinv::bench

#endif  // HINV_BENCH_SQLITE_STORE_H_
