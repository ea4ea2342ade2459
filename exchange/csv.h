// CSV as RFC 4180 describes it (and TSV with the same quoting): fields
// separated by a comma (or a tab), records ended by CRLF or LF, a field in
// double quotes may hold separators, quotes (doubled) and line breaks.
#ifndef HINV_EXCHANGE_CSV_H_
#define HINV_EXCHANGE_CSV_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hinv::exchange {

struct CsvRecord {
  int line = 0;  // line of the file on which the record begins
  std::vector<std::string> fields;
};

struct CsvProblem {
  int line = 0;
  int field = 0;  // counted from 0: the field in which the fault lies
  std::string why;
};

// Splits text into records. False with *problem at the first fault: a
// quote inside an unquoted field, text after a closing quote, a quoted
// field still open at the end of the file. A UTF-8 byte-order mark at the
// start is skipped; blank lines are skipped.
bool ParseCsv(std::string_view text, char separator,
              std::vector<CsvRecord>* records, CsvProblem* problem);

// The same, record by record: each is handed to `each` (which returns false
// to stop the reading) and not kept.
using CsvRecordSink = std::function<bool(const CsvRecord&)>;
bool ReadCsv(std::string_view text, char separator, const CsvRecordSink& each,
             CsvProblem* problem);

// A part of a text that begins where a record begins (or at the end).
struct CsvPart {
  size_t begin = 0;
  size_t end = 0;
  int line = 1;  // of begin
};

// Reads the records of text[part.begin, part.end) as ReadCsv reads them,
// without looking for a byte-order mark; *rest, when given, is the text
// after the last record read, beginning where the reading stopped.
bool ReadCsvPart(std::string_view text, const CsvPart& part, char separator,
                 const CsvRecordSink& each, CsvProblem* problem,
                 CsvPart* rest = nullptr);

// Cuts whole into parts of about `size` bytes, each ending at a line break
// outside quotes, found by the count of the quotes before it. In a
// well-formed text each part begins where a record begins. In one that is
// not, the cuts after its first fault may fall inside a record; the reading
// of the parts in order still finds that fault first, where ReadCsv does.
std::vector<CsvPart> CutCsv(std::string_view text, const CsvPart& whole,
                            size_t size);

// One record of fields, each quoted where it must be, ended by CRLF.
std::string CsvLine(const std::vector<std::string>& fields);

// The first place where text is not UTF-8 or holds a NUL or another
// control character than tab, CR and LF: false with *line set.
bool IsText(std::string_view text, int* line);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_CSV_H_
