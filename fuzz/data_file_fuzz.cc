// Fuzz target: a data file and its key file from fuzzed bytes. The file is
// opened as the program opens it, every record and key is walked, the keys
// are rebuilt, and after a rebuild the file must read back whole and take a
// write. Input: byte 0 picks the file's layout, bytes 1-4 the length of the
// data file's part; the rest is the key file (none when byte 0 is odd past
// the six layouts).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/files.h"
#include "runtime/storage/data_file.h"
#include "tests/support/crash_harness.h"
#include "tests/support/fault_env.h"
#include "tests/support/integrity.h"

namespace {

using hinv::rt::DataFile;
using hinv::rt::FileDef;
using hinv::rt::Status;

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "promise broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hinv;
  if (size < 5) return 0;
  const FileDef* defs[] = {&data::ItemDef(),     &data::InsurersDef(),
                           &data::OwnersDef(),   &data::PoliciesDef(),
                           &data::LocationDef(), &data::CoverDef()};
  const FileDef& def = *defs[data[0] % 6];
  bool with_keys = (data[0] / 6) % 2 == 0;
  uint32_t dat_len = uint32_t(data[1]) | uint32_t(data[2]) << 8 |
                     uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
  size_t rest = size - 5;
  dat_len = static_cast<uint32_t>(dat_len % (rest + 1));
  std::string name(def.file_name);
  name.resize(name.size() - 4);
  std::string dat(reinterpret_cast<const char*>(data + 5), dat_len);
  std::string key(reinterpret_cast<const char*>(data + 5 + dat_len),
                  rest - dat_len);

  testing::FaultEnv env;
  env.SetContents(std::string(testing::kMemDir) + "/" + name + ".DAT", dat);
  if (with_keys)
    env.SetContents(std::string(testing::kMemDir) + "/" + name + ".KEY", key);
  testing::UseEnv(&env);
  {
    rt::RecordBuffer buf(def);
    DataFile f(def, &buf);
    Status s = f.Open();
    if (s.ok()) {
      // Keys that claim to be sound may still be damaged inside: the walk
      // must end in a clear error at worst.
      testing::CheckOpenFile(f);
    }
    if (s.ok() || s.code() == rt::kRebuildKeys) {
      Status b = f.BuildKeys();
      if (b.ok()) {
        std::string p = testing::CheckOpenFile(f);
        if (!p.empty()) Broken("after a rebuild: " + p);
        // A record made of the input's first bytes.
        for (size_t i = 0; i < buf.size() && i < size; ++i)
          buf.data()[i] = data[size - 1 - i];
        Status a = f.Add();
        if (!a.ok() && a.code() != rt::kDuplicateKey)
          Broken("add after a rebuild: " + a.text());
        p = testing::CheckOpenFile(f);
        if (!p.empty()) Broken("after an add: " + p);
        uint32_t records = f.Records();
        if (!f.Close().ok()) Broken("close after a rebuild");
        Status again = f.Open();
        if (!again.ok()) Broken("reopen after a clean close: " + again.text());
        if (f.Records() != records) Broken("reopen finds another count");
      }
    }
  }
  testing::ReleaseEnv();
  return 0;
}
