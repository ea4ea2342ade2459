/*
 * Packs in-memory files into a compressed tar that ends in a SHA-256 seal, and unpacks such a file
 * only after its seal has been checked. When writing, libarchive passes its compressed output to a
 * callback that hashes each block and appends it to an AtomicFile; the seal follows once the
 * stream has ended, and Commit then gives the file its final name. Reading loads the whole file,
 * works out the seal afresh and hands libarchive just the bytes before it. Both directions build
 * the seal with the same function, so its layout is defined once.
 */
#include "runtime/storage/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/storage/atomic_file.h"

namespace hinv::rt {

namespace {

// The size test must come first: with a shorter s the subtraction would wrap around.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() &&
         s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// archive_error_string gives null when no error text was set, and a std::string cannot be built
// from null, hence the fallback. The text belongs to the archive, so it is copied into the Status
// before the archive is freed.
Status ArchiveError(archive* a, const std::string& path) {
  const char* why = archive_error_string(a);
  return Status(
      kSystemError,
      std::string(why != nullptr ? why : "archive error") + ": " + path);
}

// The seal at the end of every archive HINV writes: the SHA-256 of all the
// bytes before it, in a frame that the compression's own tools pass over
// (a zstd skippable frame; an empty gzip member whose comment it is). So no
// byte of the archive can change, and no cut or foreign archive pass,
// unnoticed, while zstd, gzip and tar still read the archive as usual.
constexpr char kSealMark[] = "HINVSEAL";
constexpr size_t kDigest = 32;

std::string ZstdSeal(const unsigned char* digest) {
  // The length is passed because the literal holds zero bytes and would otherwise end at the
  // first. 0x28 is 40: 8 bytes of mark and 32 of digest, so this seal takes 48 bytes.
  std::string s("\x50\x2A\x4D\x18\x28\x00\x00\x00", 8);  // 40 bytes follow
  s += kSealMark;
  s.append(reinterpret_cast<const char*>(digest), kDigest);
  return s;
}

std::string GzipSeal(const unsigned char* digest) {
  static const char hex[] = "0123456789abcdef";
  // Member header with a comment (FLG 0x10), no time, unknown system.
  std::string s("\x1F\x8B\x08\x10\x00\x00\x00\x00\x00\xFF", 10);
  s += kSealMark;
  // A gzip comment ends at its first zero byte, which a raw digest may contain, so the digest is
  // spelled as 64 hex digits.
  for (size_t i = 0; i < kDigest; ++i) {
    s += hex[digest[i] >> 4];
    s += hex[digest[i] & 15];
  }
  // Ends the comment. The whole seal is 10 + 8 + 64 + 1 + 2 + 8 = 93 bytes.
  s += '\0';
  s += std::string("\x03\x00", 2);  // one empty final deflate block
  s += std::string(8, '\0');        // CRC-32 and length of nothing
  return s;
}

std::string SealOf(ArchiveKind kind, const unsigned char* digest) {
  return kind == ArchiveKind::kTarZstd ? ZstdSeal(digest) : GzipSeal(digest);
}

// Where the sealed bytes end, when bytes end in a seal that matches them.
bool Sealed(const std::string& bytes, size_t* body) {
  // The kind comes from the leading bytes, not from the file's name, so a renamed archive still
  // reads. A file shorter than the mark compares unequal.
  const bool zstd = bytes.compare(0, 4, "\x28\xB5\x2F\xFD") == 0;
  const bool gzip = bytes.compare(0, 2, "\x1F\x8B") == 0;
  if (!zstd && !gzip) return false;
  const ArchiveKind kind = zstd ? ArchiveKind::kTarZstd : ArchiveKind::kTarGzip;
  // The seal's length does not depend on the digest's value, so a zeroed digest serves to measure
  // it.
  unsigned char nothing[kDigest] = {};
  const size_t seal_size = SealOf(kind, nothing).size();
  // Also keeps the subtraction below from wrapping when the file is shorter than a seal.
  if (bytes.size() <= seal_size) return false;
  *body = bytes.size() - seal_size;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), *body, digest, &len, EVP_sha256(), nullptr);
  return bytes.compare(*body, seal_size, SealOf(kind, digest)) == 0;
}

// Client data for the libarchive callback. Both pointers are borrowed; WriteArchive owns the
// objects.
struct SealingWriter {
  AtomicFile* file;
  EVP_MD_CTX* sha;
};

la_ssize_t WriteToAtomicFile(archive*, void* client, const void* buffer,
                             size_t length) {
  auto* w = static_cast<SealingWriter*>(client);
  EVP_DigestUpdate(w->sha, buffer, length);
  // AtomicFile::Write either takes the whole block or fails, so a partial count is never reported.
  // The -1 makes the libarchive call that led here fail.
  return w->file->Write(buffer, length).ok() ? la_ssize_t(length) : -1;
}

bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  // The bound is <= so that a trailing slash yields one last, empty part: "a/" is refused like
  // "a//b" and "a/../b", while "a/b" passes.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

Status WriteEntries(archive* a, const std::vector<ArchiveEntry>& entries,
                    int64_t mtime, const ArchiveProgress& progress,
                    const std::string& path) {
  uint64_t total = 0, done = 0;
  // Summed beforehand so that progress has a fixed total from its first call. Both numbers count
  // uncompressed content.
  for (const ArchiveEntry& e : entries) total += e.bytes.size();
  std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
  for (const ArchiveEntry& e : entries) {
    // One entry object serves all files; clearing it drops the fields of the file before.
    archive_entry_clear(entry.get());
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // The tar header precedes the data and states its length, so the size must be known here.
    archive_entry_set_size(entry.get(), la_int64_t(e.bytes.size()));
    archive_entry_set_mtime(entry.get(), time_t(mtime), 0);
    // A mere warning from libarchive also fails the write.
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
      return ArchiveError(a, path);
    constexpr size_t kChunk = 1 << 20;
    // Steps of 1 MiB let progress move within a large file: 2.5 MiB gives three calls, the last
    // adding 0.5 MiB. An empty file gives none.
    for (size_t off = 0; off < e.bytes.size(); off += kChunk) {
      size_t n = std::min(kChunk, e.bytes.size() - off);
      if (archive_write_data(a, e.bytes.data() + off, n) != la_ssize_t(n))
        return ArchiveError(a, path);
      done += n;
      if (progress) progress(done, total);
    }
  }
  // Closing writes the tar's end and flushes the compressor, so the digest is not complete before
  // it, and a late write failure shows up here.
  if (archive_write_close(a) != ARCHIVE_OK) return ArchiveError(a, path);
  return Status::OK();
}

}  // namespace

bool ArchiveKindOf(const std::string& path, ArchiveKind* kind) {
  if (EndsWith(path, ".tar.zst")) {
    *kind = ArchiveKind::kTarZstd;
    return true;
  }
  if (EndsWith(path, ".tar.gz")) {
    *kind = ArchiveKind::kTarGzip;
    return true;
  }
  return false;
}

Status WriteArchive(const std::string& path,
                    const std::vector<ArchiveEntry>& entries, int64_t mtime,
                    const ArchiveProgress& progress) {
  ArchiveKind kind;
  if (!ArchiveKindOf(path, &kind))
    return Status(kSystemError, "not a .tar.zst or .tar.gz name: " + path);
  std::unique_ptr<AtomicFile> file;
  // Until Commit the output is a temporary file, which file's destructor removes on an early
  // return; an archive already at path stays as it was.
  Status s = AtomicFile::Begin(path, &file);
  if (!s.ok()) return s;
  std::unique_ptr<archive, WriterDeleter> a(archive_write_new());
  archive_write_set_format_pax_restricted(a.get());
  int rc = kind == ArchiveKind::kTarZstd
               ? archive_write_add_filter_zstd(a.get())
               : archive_write_add_filter_gzip(a.get());
  if (rc != ARCHIVE_OK) return ArchiveError(a.get(), path);
  // The compressed stream ends where it ends: no padding to a block, so
  // every byte of the archive is covered by the stream's own checks.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> sha(EVP_MD_CTX_new(),
                                                         EVP_MD_CTX_free);
  EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
  SealingWriter writer{file.get(), sha.get()};
  if (archive_write_open2(a.get(), &writer, nullptr, WriteToAtomicFile, nullptr,
                          nullptr) != ARCHIVE_OK)
    return ArchiveError(a.get(), path);
  s = WriteEntries(a.get(), entries, mtime, progress, path);
  if (!s.ok()) return s;
  // Frees the writer before the digest is taken, so that libarchive can make no further call that
  // adds bytes.
  a.reset();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &len);
  const std::string seal = SealOf(kind, digest);
  // Written straight to the file, past the hash: the digest covers only what comes before the
  // seal.
  s = file->Write(seal.data(), seal.size());
  if (!s.ok()) return s;
  return file->Commit();
}

Status ReadArchive(const std::string& path, uint64_t limit,
                   std::vector<ArchiveEntry>* entries) {
  // Entries are added as they are read, so after a failure the list may hold the earlier ones; use
  // it only when the result is OK.
  entries->clear();
  std::string bytes;
  // limit bounds the file on disk here, and the unpacked contents separately below.
  Status s = ReadWholeFile(path, limit, &bytes);
  if (!s.ok()) return s;
  size_t body = 0;
  if (!Sealed(bytes, &body))
    return Status(kSystemError,
                  "not a whole HINV archive (damaged, cut short or written by "
                  "another program): " +
                      path);
  std::unique_ptr<archive, ReaderDeleter> a(archive_read_new());
  archive_read_support_filter_zstd(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // The reader works on bytes in place, so bytes must outlive it; being declared earlier, it is
  // destroyed later.
  if (archive_read_open_memory(a.get(), bytes.data(), body) != ARCHIVE_OK)
    return ArchiveError(a.get(), path);
  uint64_t total = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return ArchiveError(a.get(), path);
    ArchiveEntry e;
    const char* name = archive_entry_pathname(entry);
    e.name = name != nullptr ? name : "";
    if (archive_entry_filetype(entry) != AE_IFREG || !SafeName(e.name))
      return Status(kSystemError,
                    "archive holds something other than plain files (" +
                        e.name + "): " + path);
    la_int64_t size = archive_entry_size(entry);
    // Checked before the resize, so that a size stated in a header cannot make this allocate past
    // the limit. With limit 100 and 70 bytes read, an entry of 40 is refused.
    if (size < 0 || total + uint64_t(size) > limit)
      return Status(kSystemError, "archive too large: " + path);
    total += uint64_t(size);
    e.bytes.resize(size_t(size));
    size_t got = 0;
    // archive_read_data may return less than was asked for; zero means the data ended before the
    // stated size.
    while (got < e.bytes.size()) {
      la_ssize_t r = archive_read_data(a.get(), e.bytes.data() + got,
                                       e.bytes.size() - got);
      if (r < 0) return ArchiveError(a.get(), path);
      if (r == 0)
        return Status(kSystemError,
                      "archive cut short (" + e.name + "): " + path);
      got += size_t(r);
    }
    entries->push_back(std::move(e));
  }
  // HINV writes only compressed archives; a plain tar is not one of them.
  if (archive_filter_count(a.get()) < 2)
    return Status(kSystemError, "not a compressed tar archive: " + path);
  if (archive_read_close(a.get()) != ARCHIVE_OK)
    return ArchiveError(a.get(), path);
  return Status::OK();
}

}  // namespace hinv::rt
