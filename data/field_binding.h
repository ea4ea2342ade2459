// Entry fields bound to record fields: a form shows and takes a record
// buffer's field through these variables.
#ifndef HINV_DATA_FIELD_BINDING_H_
#define HINV_DATA_FIELD_BINDING_H_

#include "runtime/screen/window.h"
#include "runtime/storage/record.h"

namespace hinv::data {

rt::TextVar Bind(rt::StringField& f);
rt::NumVar Bind(rt::DecimalField& f);
rt::NumVar Bind(rt::LongField& f);
rt::NumVar Bind(rt::ByteField& f);

}  // namespace hinv::data

#endif  // HINV_DATA_FIELD_BINDING_H_
