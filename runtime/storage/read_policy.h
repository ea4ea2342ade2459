// How keyed reads reach the files. Mapped (the default), a record read by
// its key or a key page costs no system call, but each page touched stays
// mapped, and with large folios a touch maps tens of KiB: a session of
// browsing a large file comes to hold most of it resident. Not mapped,
// keyed reads are a pread into the slot cache and the key page cache, both
// of bounded size, so resident memory stays bounded whatever the size of
// the files; a read that misses those caches costs a system call (about
// as much as the fault a first touch of a mapped page costs). Long reads
// in slot order (a run of a key, see DataFile::VisitKeyRun) go through the
// mapping either way, its pages given back behind the read.
#ifndef HINV_RUNTIME_STORAGE_READ_POLICY_H_
#define HINV_RUNTIME_STORAGE_READ_POLICY_H_

namespace hinv::rt {

// For the program as a whole, before its files are opened.
void SetKeyedReadsMapped(bool mapped);
bool KeyedReadsMapped();

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_STORAGE_READ_POLICY_H_
