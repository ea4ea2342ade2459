// The operations the benchmarks time, behind one interface for HINV's
// engine and for SQLite. Record ids are HINV record pointers (slot numbers)
// and SQLite rowids: both count the rows in the order they were added from
// 1, so the same id names the same item in every store until a reorganise.
#ifndef HINV_BENCH_STORE_H_
#define HINV_BENCH_STORE_H_

#include <cstdint>
#include <string>

#include "bench/item_rows.h"

namespace hinv::bench {

constexpr int kPageRows = 16;

class Store {
 public:
  virtual ~Store() = default;
  virtual const char* name() const = 0;
  // Empties the store's folder and loads items 0 .. n-1 as one durable load
  // (everything on disk when it returns true). The store is then open.
  virtual bool Load(uint32_t n) = 0;
  virtual bool Open() = 0;
  virtual void Close() = 0;

  // Durable single writes: each is on disk when it returns true.
  virtual bool Add(const ItemRow& row) = 0;
  virtual bool Change(uint32_t id, const ItemRow& row) = 0;
  virtual bool Delete(uint32_t id) = 0;

  // The list page of the description order: positions at text and reads
  // the next 16 entries; their ids go to ids. Returns the count read.
  virtual int ListPage(const std::string& text, uint32_t ids[kPageRows]) = 0;
  // The locator search of the location browse: the first item of room
  // whose description is not below text. 0 when there is none.
  virtual uint32_t Locate(uint8_t room, const std::string& text) = 0;
  // Whole file in description order / in physical order, summing values.
  virtual bool ScanKeyOrder(uint64_t* count, int64_t* total) = 0;
  virtual bool ScanPhysical(uint64_t* count, int64_t* total) = 0;

  virtual bool Reorganise() = 0;
  virtual bool RebuildKeys() = 0;
  virtual uint64_t BytesOnDisk() = 0;
  // Checks that the store is set up as the comparison needs (true = fine).
  virtual bool SelfCheck() { return true; }

  const std::string& error() const { return error_; }

 protected:
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }
  std::string error_;
};

}  // namespace hinv::bench

#endif  // HINV_BENCH_STORE_H_
