// Records of a household written straight into its open files, for the
// tests of the layers above the data files: each helper fills the file's
// global buffer, adds the record and fails the test (naming the record)
// when the add fails.
#ifndef HINV_TESTS_SUPPORT_HOUSEHOLD_RECORDS_H_
#define HINV_TESTS_SUPPORT_HOUSEHOLD_RECORDS_H_

#include <cstdint>
#include <string>

namespace hinv::testing {

// Each returns the record's number, id.
uint8_t AddLocation(const std::string& name, int id);
uint8_t AddOwner(const std::string& name, int id);
uint8_t AddCover(const std::string& name, int id);
uint8_t AddInsurer(const std::string& name, int id);

struct PolicyRecord {
  std::string number;
  int insurer = 1;
  int cover = 0;
  int64_t sum_insured = 0;  // pence
  int64_t excess = 0;       // pence
  int32_t start = 0;        // day numbers, 0 for none
  int32_t end = 0;
};
void AddPolicy(const PolicyRecord& policy);

}  // namespace hinv::testing

#endif  // HINV_TESTS_SUPPORT_HOUSEHOLD_RECORDS_H_
