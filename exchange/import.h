// `hinv import`: HINV's own JSON or CSV, or HomeBox's CSV or TSV, into the
// household of a folder. Every row is checked as the item form checks it;
// the folder changes only when the whole import has been written.
#ifndef HINV_EXCHANGE_IMPORT_H_
#define HINV_EXCHANGE_IMPORT_H_

#include <string>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::exchange {

struct ImportOptions {
  bool skip_bad = false;  // import the good rows even when some are refused
};

struct ImportResult {
  int added = 0;    // items added
  int skipped = 0;  // rows equal to an item already there
  int refused = 0;  // rows that failed a check
  int created = 0;  // locations, owners, cover types, insurers and
                    // policies created
  // Pieces of evidence a JSON export lists with the items added: the JSON
  // says what they were, not their files, so none is imported.
  int evidence_left = 0;
  std::vector<std::string> problems;  // "FILE:LINE: column: why"
  std::vector<std::string> ignored_columns;
};

// Reads file and imports it into dir (created when missing). A refused
// row makes the whole import fail unless skip_bad is set; a failure leaves
// dir as it was.
rt::Status ImportFile(const std::string& file, const std::string& dir,
                      const ImportOptions& options, ImportResult* result);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_IMPORT_H_
