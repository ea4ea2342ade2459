// A JSON document cut into its records and the rest, so that the records
// (the objects in the lists of the top-level object) can be parsed apart,
// on several threads, and the rest (the header) on its own.
//
// The cut only finds where each record begins and ends (it steps over
// strings and counts brackets); it checks nothing. The JSON library checks
// everything: the skeleton, which is the document with each record replaced
// by an empty object holding the record's line breaks (so that every line
// keeps its number), and each record. The document is well-formed exactly
// when the skeleton and every record are.
#ifndef HINV_EXCHANGE_JSON_SPLIT_H_
#define HINV_EXCHANGE_JSON_SPLIT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hinv::exchange {

struct JsonRecordSpan {
  size_t begin = 0;  // the record's "{" in the document
  size_t end = 0;    // one past its "}"
  int line = 0;      // the line of its "{"
};

struct JsonSplit {
  std::string skeleton;
  std::vector<JsonRecordSpan> records;  // in document order
};

// Large documents are read in pieces of at least piece_size bytes on
// threads of their own (tests make them small).
void SplitJsonRecords(std::string_view text, JsonSplit* split,
                      size_t piece_size = size_t{4} << 20);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_JSON_SPLIT_H_
