// The calls of DataFile, each leaving its result in the error state; the
// work is done by DataFile::Impl (data_file.cc).
#include "runtime/base/shutdown.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/data_file_impl.h"

namespace hinv::rt {

using file_service::BulkBusy;
using file_service::G;
using file_service::Report;

// ------------------------------------------------------------- DataFile

DataFile::DataFile(const FileDef& def, RecordBuffer* buffer)
    : impl_(std::make_unique<Impl>(this, def, buffer)) {
  // Registered by every constructor, so the hook is in place before the object can open a file.
  AddShutdownHook(&CloseAllFiles);
}
// The result is dropped here, not passed to Report as DataFile::Close() does; a caller who needs
// to know whether the close worked must call Close() first.
DataFile::~DataFile() { impl_->Close(); }

const FileDef& DataFile::def() const { return impl_->def(); }
RecordBuffer& DataFile::buffer() { return impl_->buffer(); }
bool DataFile::is_open() const { return impl_->is_open(); }
bool DataFile::read_only() const { return impl_->read_only(); }
std::string DataFile::path() const { return impl_->path(); }

void DataFile::SetDirectory(const std::string& dir) {
  // An empty name means the current folder, so G().dir is never left empty by this call.
  G().dir = dir.empty() ? "." : dir;
  // Comes after the new folder is set, so that the release sees the folder now in use.
  file_service::ReleaseIdleFolders();
}
Status DataFile::TakeFolder() {
  return Report(file_service::LockFolderOnce(G().dir));
}
const std::string& DataFile::directory() { return G().dir; }
Env* DataFile::env() { return file_service::TheEnv(); }
void DataFile::SetEnv(Env* env) { G().env = env; }
void DataFile::SetOwner(const std::string& owner) {
  G().owner = owner;
  // Records that an owner was given, whatever the string, so even an empty one counts as set.
  G().owner_set = true;
}

void DataFile::SetKeysDamagedHandler(KeysDamagedHandler handler) {
  G().keys_damaged = handler;
}

Status DataFile::Open() { return Report(impl_->Open()); }
Status DataFile::Create() { return Report(impl_->Create()); }
Status DataFile::BuildKeys() {
  // Runs outside Guarded because the damage handler itself calls BuildKeys to repair the file.
  return Report(impl_->bulk() ? BulkBusy() : impl_->BuildKeys());
}
Status DataFile::Reorganise() {
  return Report(impl_->bulk() ? BulkBusy() : impl_->Reorganise());
}
Status DataFile::Close() { return Report(impl_->Close()); }
Status DataFile::VerifyKeys() {
  // Not guarded, so damage comes back as 47 without the handler being called.
  return Report(impl_->bulk() ? BulkBusy() : impl_->VerifyKeys());
}

uint32_t DataFile::Records() const { return impl_->Records(); }
// The key number is ignored: each live record has one entry in every key, so the counts are equal.
uint32_t DataFile::Records(int) const { return impl_->Records(); }

// The calls below go through Impl::Guarded: damaged keys they meet are
// rebuilt by the handler and the call goes on.
#define HINV_GUARDED(expr) \
  Report(impl_->bulk() ? BulkBusy() : impl_->Guarded([&] { return expr; }))

Status DataFile::SetStart(int key) {
  return HINV_GUARDED(impl_->SetStart(key));
}
Status DataFile::SetEnd(int key) { return HINV_GUARDED(impl_->SetEnd(key)); }
Status DataFile::SetAt(int key) {
  return HINV_GUARDED(impl_->SetAt(key, false, 0));
}
Status DataFile::SetAt(int key, uint32_t pointer) {
  // The flag, not the value, says that a pointer was given: SetAt(2, 0) passes true and 0,
  // SetAt(2) false and 0.
  return HINV_GUARDED(impl_->SetAt(key, true, pointer));
}
Status DataFile::SetPhysical() {
  // Slots count from 1, so 0 stands before the first one.
  return Report(impl_->bulk() ? BulkBusy() : impl_->SetPhysical(0));
}
Status DataFile::SetPhysical(uint32_t pointer) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->SetPhysical(pointer));
}

Status DataFile::Next() { return HINV_GUARDED(impl_->Read(1)); }
Status DataFile::Previous() { return HINV_GUARDED(impl_->Read(-1)); }
// True during a bulk load, so a loop that runs until AtEnd() stops instead of repeating a Next()
// that is refused.
bool DataFile::AtEnd() const { return impl_->bulk() || impl_->Peek(1); }
bool DataFile::AtBeginning() const { return impl_->bulk() || impl_->Peek(-1); }
Status DataFile::Skip(int n) {
  // Made again after a rebuild, only the steps not yet taken are taken.
  int left = n;
  // Passed by address because Guarded may run the call twice: if Skip(5) meets damage after 3
  // steps, left is 2 and the second run takes just those.
  return HINV_GUARDED(impl_->Skip(&left));
}

Status DataFile::Get(int key) { return HINV_GUARDED(impl_->Get(key)); }
Status DataFile::GetAt(uint32_t pointer) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->GetAt(pointer));
}
uint32_t DataFile::Pointer() const { return impl_->Pointer(); }

Status DataFile::Add() {
  // Allowed in a bulk load, unguarded since no key is kept then.
  return Report(impl_->bulk() ? impl_->Add()
                              : impl_->Guarded([&] { return impl_->Add(); }));
}
Status DataFile::Change() { return HINV_GUARDED(impl_->Change()); }
Status DataFile::Delete() { return HINV_GUARDED(impl_->Delete()); }
#undef HINV_GUARDED

uint32_t DataFile::Number() const { return impl_->Number(); }
Status DataFile::GetNumber(uint32_t number) {
  return Report(impl_->bulk() ? BulkBusy() : impl_->GetNumber(number));
}
Status DataFile::AddNumbered(uint32_t number) {
  return Report(impl_->bulk() ? impl_->AddNumbered(number)
                              : impl_->Guarded([&] {
                                  return impl_->AddNumbered(number);
                                }));
}
const std::vector<uint32_t>& DataFile::DamagedSlots() const {
  return impl_->damaged();
}
uint32_t DataFile::UpgradedFrom() const { return impl_->upgraded_from(); }
uint16_t DataFile::VersionUpgradedFrom() const {
  return impl_->version_upgraded_from();
}
uint32_t DataFile::KeptInBad() const { return impl_->moved_to_bad(); }

bool DataFile::Duplicate(int key) const {
  // A file with a unique key cannot be bulk loaded, so false is the right answer during a load.
  return !impl_->bulk() && impl_->Duplicate(key);
}
Status DataFile::BeginBulkLoad() { return Report(impl_->BeginBulkLoad()); }
Status DataFile::EndBulkLoad() { return Report(impl_->EndBulkLoad()); }

void CloseAllFiles() {
  // Loops over a copy, so that a Close which changes open_files cannot invalidate the iteration.
  std::vector<DataFile*> files = G().open_files;
  // A failed Close does not stop the loop; the remaining files are still closed.
  for (DataFile* f : files) f->Close();
}

}  // namespace hinv::rt
