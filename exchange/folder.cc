#include "exchange/folder.h"

#include "data/evidence.h"
#include "data/files.h"

namespace hinv::exchange {

OpenFolder::~OpenFolder() { Close(); }

rt::Status OpenFolder::Open(const std::string& dir, bool create_missing) {
  previous_dir_ = rt::DataFile::directory();
  scoped_ = true;
  rt::DataFile::SetDirectory(dir);
  for (rt::DataFile* f : data::EveryFile()) {
    rt::Status s = f->Open();
    if (s.code() == rt::kFileNotFound && create_missing) s = f->Create();
    // A folder from before the evidence was kept has no EVIDENCE.DAT: it
    // has no evidence, and the tool leaves it so.
    if (s.code() == rt::kFileNotFound && f == &data::EVIDENCE) continue;
    if (s.ok() || s.code() == rt::kRebuildKeys) opened_.push_back(f);
    if (s.code() == rt::kRebuildKeys) s = f->BuildKeys();
    if (!s.ok()) return rt::Status(s.code(), f->path() + ": " + s.text());
  }
  return rt::Status::OK();
}

rt::Status OpenFolder::Close() {
  rt::Status first;
  for (rt::DataFile* f : opened_) {
    rt::Status s = f->Close();
    if (first.ok() && !s.ok()) first = s;
  }
  opened_.clear();
  if (scoped_) rt::DataFile::SetDirectory(previous_dir_);
  scoped_ = false;
  return first;
}

}  // namespace hinv::exchange
