/*
 * Carries out the benchmark operations on one DataFile that is bound to the record rec_. Writes
 * put the row into rec_ and then call the file; scans and searches leave the fetched row in rec_,
 * from which the sum and the room test are taken. The position inside the file is shared state as
 * well, so a read first positions and then calls Next.
 */
#include "bench/hinv_store.h"

#include <filesystem>

namespace hinv::bench {

namespace fs = std::filesystem;

HinvStore::HinvStore(std::string dir, DeferredSyncEnv* env)
    : dir_(std::move(dir)), env_(env), file_(data::ItemDef(), &rec_) {}

HinvStore::~HinvStore() { Close(); }

// A failure stores its text through Fail and gives false, so calls joined with && stop at the
// first failure and keep its message.
bool HinvStore::Check(const rt::Status& s, const char* what) {
  if (s.ok()) return true;
  return Fail(std::string("HINV ") + what + ": " + std::to_string(s.code()) +
              " " + s.text());
}

void HinvStore::Fill(const ItemRow& row) {
  rec_.Clear();
  rec_.ROOM_NO = row.room_no;
  rec_.ITEM = row.item;
  rec_.VALUE = row.value;
  rec_.COVER = row.cover;
  rec_.SER_NO = row.ser_no;
  rec_.DATE_ACQUIRD = row.date_acquird;
  rec_.DATE_DESPOSD = row.date_desposd;
  rec_.OWNER = row.owner;
  rec_.UPDATE_DATE = row.update_date;
  rec_.LAST_TIME = row.last_time;
}

bool HinvStore::Load(uint32_t n) {
  Close();
  std::error_code ec;
  fs::remove_all(dir_, ec);
  fs::create_directories(dir_, ec);
  if (ec) return Fail("HINV: cannot make " + dir_ + ": " + ec.message());
  // The directory is set on the class, not on file_, so it is set again before the file is created
  // or opened.
  rt::DataFile::SetDirectory(dir_);
  // The engine's bulk mode: slots appended in large writes, then one sync
  // and a key build. The syncs of Create and of the key build are held back
  // too, so the whole load has the durability of SQLite's one transaction:
  // everything on disk when it reports success.
  env_->BeginDeferring();
  bool ok = Check(file_.Create(), "create") &&
            Check(file_.BeginBulkLoad(), "begin bulk load");
  for (uint32_t i = 0; ok && i < n; ++i) {
    Fill(MakeItem(i));
    ok = Check(file_.Add(), "add");
  }
  ok = ok && Check(file_.EndBulkLoad(), "end bulk load");
  // Runs after a failed step as well, so env_ is not left deferring; the earlier error then wins
  // over the result of this sync.
  rt::Status synced = env_->EndDeferring();
  return ok && Check(synced, "sync");
}

bool HinvStore::Open() {
  if (file_.is_open()) return true;
  rt::DataFile::SetDirectory(dir_);
  rt::Status s = file_.Open();
  // A request to rebuild the keys is not yet a failure: the status of the build replaces it and
  // decides the result.
  if (s.code() == rt::kRebuildKeys) s = file_.BuildKeys();
  return Check(s, "open");
}

void HinvStore::Close() {
  if (file_.is_open()) file_.Close();
}

bool HinvStore::Add(const ItemRow& row) {
  Fill(row);
  return Check(file_.Add(), "add");
}

bool HinvStore::Change(uint32_t id, const ItemRow& row) {
  // GetAt selects the row that file_.Change() then replaces, and comes before Fill because reads
  // of the file go through rec_ too.
  if (!Check(file_.GetAt(id), "get")) return false;
  Fill(row);
  return Check(file_.Change(), "change");
}

bool HinvStore::Delete(uint32_t id) {
  return Check(file_.GetAt(id), "get") && Check(file_.Delete(), "delete");
}

int HinvStore::ListPage(const std::string& text, uint32_t ids[kPageRows]) {
  rec_.Clear();
  rec_.ITEM = text;
  if (!Check(file_.SetAt(data::ItemRecord::ITEM_KEY), "position")) return -1;
  // A Next that fails just ends the page, so a count below kPageRows is a normal result; -1 means
  // that positioning failed.
  int n = 0;
  while (n < kPageRows && file_.Next().ok()) ids[n++] = file_.Pointer();
  return n;
}

uint32_t HinvStore::Locate(uint8_t room, const std::string& text) {
  rec_.Clear();
  rec_.ROOM_NO = room;
  rec_.ITEM = text;
  if (!file_.SetAt(data::ItemRecord::RNO_KEY).ok()) return 0;
  // When the room has nothing from text onwards, Next can deliver the first row of a later room,
  // hence the test of ROOM_NO.
  if (!file_.Next().ok() || rec_.ROOM_NO.get() != room) return 0;
  return file_.Pointer();
}

bool HinvStore::Scan(uint64_t* count, int64_t* total) {
  uint64_t c = 0;
  int64_t t = 0;
  rt::Status s;
  while ((s = file_.Next()).ok()) {
    ++c;
    t += rec_.VALUE.get();
  }
  *count = c;
  *total = t;
  // Running out of records is the normal end of a scan; another status is reported, with count and
  // total holding what was read so far.
  return s.code() == rt::kRecordNotAvailable || Check(s, "next");
}

bool HinvStore::ScanKeyOrder(uint64_t* count, int64_t* total) {
  return Check(file_.SetStart(data::ItemRecord::ITEM_KEY), "position") &&
         Scan(count, total);
}

bool HinvStore::ScanPhysical(uint64_t* count, int64_t* total) {
  return Check(file_.SetPhysical(), "position") && Scan(count, total);
}

bool HinvStore::Reorganise() {
  rt::DataFile::SetDirectory(dir_);
  if (!file_.is_open() && !Open()) return false;
  if (!Check(file_.Reorganise(), "reorganise")) return false;
  return Open();
}

bool HinvStore::RebuildKeys() {
  return Check(file_.BuildKeys(), "build keys");
}

uint64_t HinvStore::BytesOnDisk() {
  uint64_t bytes = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec))
    if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

}  // namespace hinv::bench
