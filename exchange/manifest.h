// The MANIFEST of a backup archive: what the archive holds, each file's
// SHA-256, size and record count, the program version and the date. Its
// last line is the SHA-256 of all the lines before it, so no byte of it can
// change unnoticed.
#ifndef HINV_EXCHANGE_MANIFEST_H_
#define HINV_EXCHANGE_MANIFEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hinv::exchange {

constexpr char kManifestName[] = "MANIFEST";

struct ManifestFile {
  std::string name;  // path inside the archive
  uint64_t size = 0;
  int64_t records = -1;  // -1 for a file that is not a data file
  std::string sha256;    // 64 lower-case hex digits
};

// A stored evidence file that did not hold what its record says when the
// backup was made, carried only because the user allowed it: missing from
// evidence/ (not in the archive at all), or changed (carried as found).
struct ManifestDamage {
  std::string name;      // "evidence/<sha256>"
  std::string sha256;    // what EVIDENCE.DAT says the file holds
  bool missing = false;  // else changed
};

// "evidence/NAME: missing (...)": one line for a damaged stored file.
std::string DamageText(const ManifestDamage& d);

struct Manifest {
  // 1, or 2 when it names damaged evidence (a version 1 reader would take
  // the backup for whole).
  int version = 1;
  std::string program;  // "HINV-1 v2.1A"
  std::string date;     // "2026-12-25 05:40:12"
  std::vector<ManifestFile> files;
  std::vector<ManifestDamage> damaged;
};

// The lower-case hex SHA-256 of bytes (OpenSSL).
std::string Sha256Hex(std::string_view bytes);

std::string ManifestText(const Manifest& m);
// False with *why for a text that is not a whole, unchanged manifest of a
// version this program reads.
bool ParseManifest(std::string_view text, Manifest* m, std::string* why);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_MANIFEST_H_
