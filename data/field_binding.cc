/*
 * Wraps a record field in a getter and setter that call the field on each use and keep no copy;
 * they hold a reference, so the field must outlive the variable.
 */
#include "data/field_binding.h"

namespace hinv::data {

rt::TextVar Bind(rt::StringField& f) {
  return {[&f] { return f.get(); }, [&f](const std::string& v) { f.set(v); }};
}
rt::NumVar Bind(rt::DecimalField& f) {
  return {[&f] { return f.get(); }, [&f](int64_t v) { f.set(v); }};
}
rt::NumVar Bind(rt::LongField& f) {
  return {[&f] { return static_cast<int64_t>(f.get()); },
          [&f](int64_t v) { f.set(static_cast<int32_t>(v)); }};
}
rt::NumVar Bind(rt::ByteField& f) {
  return {[&f] { return static_cast<int64_t>(f.get()); },
          [&f](int64_t v) { f.set(static_cast<uint8_t>(v)); }};
}

}  // namespace hinv::data
