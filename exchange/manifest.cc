/*
 * Writes and reads the text manifest of a backup: a version line, the program and date, a line for
 * each file and each damaged one, and a closing line with the SHA-256 of what precedes it.
 * ParseManifest checks that hash before it reads a single field, then takes the body line by line.
 * ManifestText and the line parsers must agree on field order and on the single blanks between
 * fields.
 */
#include "exchange/manifest.h"

#include <openssl/evp.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace hinv::exchange {

namespace {

// sizeof counts the terminating zero too, hence the - 1 wherever these lengths are used.
constexpr char kHead[] = "HINV backup ";
constexpr char kEnd[] = "end ";

// Lower case only, as Sha256Hex writes it.
bool IsHex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "-" stands for no count and is given back as -1; signs and blanks are refused.
bool ParseCount(std::string_view s, int64_t* out) {
  if (s == "-") {
    *out = -1;
    return true;
  }
  // Eighteen digits make at most 999999999999999999, which fits int64_t, so the sum below cannot
  // overflow.
  if (s.empty() || s.size() > 18) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// "file SHA SIZE RECORDS NAME": the name last, so it may hold blanks.
bool ParseFileLine(std::string_view line, ManifestFile* f) {
  // Skips "file ", which the caller has already matched.
  std::string_view rest = line.substr(5);
  std::string_view parts[3];
  // From "SHA 120 - a b.jpg" this takes SHA, 120 and -, and leaves "a b.jpg" in rest as the name.
  for (auto& part : parts) {
    size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return false;
    part = rest.substr(0, blank);
    rest = rest.substr(blank + 1);
  }
  int64_t size = 0, records = 0;
  // A size of "-" comes back as -1 and is refused, while the record count may be -1. f is filled
  // only after these checks.
  if (!IsHex64(parts[0]) || !ParseCount(parts[1], &size) || size < 0 ||
      !ParseCount(parts[2], &records) || rest.empty())
    return false;
  f->sha256 = std::string(parts[0]);
  f->size = uint64_t(size);
  f->records = records;
  f->name = std::string(rest);
  return true;
}

// "damaged SHA missing|changed NAME".
bool ParseDamageLine(std::string_view line, ManifestDamage* d) {
  std::string_view rest = line.substr(8);
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos || !IsHex64(rest.substr(0, blank)))
    return false;
  d->sha256 = std::string(rest.substr(0, blank));
  rest = rest.substr(blank + 1);
  // "missing " and "changed " are both 8 characters long, so one offset finds the name after
  // either.
  if (rest.substr(0, 8) == "missing ") {
    d->missing = true;
  } else if (rest.substr(0, 8) != "changed ") {
    return false;
  }
  d->name = std::string(rest.substr(8));
  return !d->name.empty();
}

}  // namespace

std::string DamageText(const ManifestDamage& d) {
  return d.name + (d.missing ? ": missing (evidence is recorded with this "
                               "SHA-256)"
                             : ": changed (its bytes no longer have the "
                               "SHA-256 of its name)");
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // Two digits a byte, high half first: 0xAF gives "af". The 32 bytes of a SHA-256 make 64
    // characters.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string ManifestText(const Manifest& m) {
  // Version 2 is written only when there are damaged lines, which the parser accepts from that
  // version on.
  const int version = m.damaged.empty() ? 1 : 2;
  std::string body = kHead + std::to_string(version) + "\n";
  body += "program " + m.program + "\n";
  body += "date " + m.date + "\n";
  for (const ManifestFile& f : m.files) {
    body += "file " + f.sha256 + " " + std::to_string(f.size) + " " +
            (f.records < 0 ? std::string("-") : std::to_string(f.records)) +
            " " + f.name + "\n";
  }
  for (const ManifestDamage& d : m.damaged) {
    body += "damaged " + d.sha256 + (d.missing ? " missing " : " changed ") +
            d.name + "\n";
  }
  // The hash covers the body with its last line break, but not "end " itself.
  return body + kEnd + Sha256Hex(body) + "\n";
}

// On false, *m may already hold the lines read before the fault.
bool ParseManifest(std::string_view text, Manifest* m, std::string* why) {
  *m = Manifest();
  // The last match, because a name may contain "end " as well; the hex digits after the real one
  // cannot.
  size_t end = text.rfind(kEnd);
  if (text.substr(0, sizeof kHead - 1) != kHead || end == std::string::npos ||
      (end != 0 && text[end - 1] != '\n')) {
    *why = "MANIFEST is not a HINV backup manifest";
    return false;
  }
  std::string_view body = text.substr(0, end);
  std::string_view seal = text.substr(end + sizeof kEnd - 1);
  // An exact comparison, so bytes added after the final line break fail too.
  if (seal != Sha256Hex(body) + "\n") {
    *why = "MANIFEST has been changed or cut short";
    return false;
  }
  size_t pos = 0;
  int line_no = 0;
  while (pos < body.size()) {
    // The check above found a line break just before the end line, so body ends in one and find
    // succeeds for each line.
    size_t nl = body.find('\n', pos);
    std::string_view line = body.substr(pos, nl - pos);
    pos = nl + 1;
    ++line_no;
    if (line_no == 1) {
      // atoi gives 0 when no digits follow, and the check below refuses that.
      m->version =
          std::atoi(std::string(line.substr(sizeof kHead - 1)).c_str());
      if (m->version != 1 && m->version != 2) {
        *why = "backup of version " +
               std::string(line.substr(sizeof kHead - 1)) +
               ", this HINV reads versions 1 and 2";
        return false;
      }
    } else if (line.substr(0, 8) == "program ") {
      m->program = std::string(line.substr(8));
    } else if (line.substr(0, 5) == "date ") {
      m->date = std::string(line.substr(5));
    } else if (line.substr(0, 5) == "file ") {
      ManifestFile f;
      if (!ParseFileLine(line, &f)) {
        *why = "MANIFEST line " + std::to_string(line_no) + " is not readable";
        return false;
      }
      m->files.push_back(std::move(f));
    } else if (line.substr(0, 8) == "damaged " && m->version >= 2) {
      ManifestDamage d;
      if (!ParseDamageLine(line, &d)) {
        *why = "MANIFEST line " + std::to_string(line_no) + " is not readable";
        return false;
      }
      m->damaged.push_back(std::move(d));
    } else {
      *why = "MANIFEST line " + std::to_string(line_no) + " is not readable";
      return false;
    }
  }
  return true;
}

}  // namespace hinv::exchange
