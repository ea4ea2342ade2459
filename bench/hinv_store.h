// HINV's engine: the ITEM file through DataFile, as the program uses it.
#ifndef HINV_BENCH_HINV_STORE_H_
#define HINV_BENCH_HINV_STORE_H_

#include <memory>
#include <string>

#include "bench/deferred_sync_env.h"
#include "bench/store.h"
#include "data/files.h"
#include "runtime/storage/data_file.h"

namespace hinv::bench {

class HinvStore : public Store {
 public:
  // dir: the folder of this store's ITEM.DAT; env: the Env every DataFile
  // uses (installed by the caller with DataFile::SetEnv).
  HinvStore(std::string dir, DeferredSyncEnv* env);
  ~HinvStore() override;

  const char* name() const override { return "HINV"; }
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

 private:
  void Fill(const ItemRow& row);
  bool Check(const rt::Status& s, const char* what);
  bool Scan(uint64_t* count, int64_t* total);

  std::string dir_;
  DeferredSyncEnv* env_;
  data::ItemRecord rec_;
  rt::DataFile file_;
};

}  // namespace hinv::bench

#endif  // HINV_BENCH_HINV_STORE_H_
