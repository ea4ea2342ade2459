// Placeholder until the storage engine lands.
#include "runtime/data_file.h"

namespace hinv::rt {

class DataFile::Impl {
 public:
  Impl(const FileDef& def, RecordBuffer* buffer) : def(def), buffer(buffer) {}
  // Bound to the caller's definition, not a copy, so that must outlive this object.
  const FileDef& def;
  RecordBuffer* buffer;
};

DataFile::DataFile(const FileDef& def, RecordBuffer* buffer)
    : impl_(std::make_unique<Impl>(def, buffer)) {}
// Defined here, where Impl is complete, so impl_ can delete it.
DataFile::~DataFile() = default;

void CloseAllFiles() {}

}  // namespace hinv::rt
