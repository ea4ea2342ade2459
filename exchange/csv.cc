#include "exchange/csv.h"

namespace hinv::exchange {

namespace {

// The reader's state between characters.
class CsvReader {
 public:
  CsvReader(std::string_view text, char separator)
      : text_(text), sep_(separator) {}

  bool Run(std::vector<CsvRecord>* records, CsvProblem* problem) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    while (pos_ < text_.size()) {
      CsvRecord rec;
      rec.line = line_;
      if (!ReadRecord(&rec, problem)) return false;
      bool blank = rec.fields.size() == 1 && rec.fields[0].empty();
      if (!blank) records->push_back(std::move(rec));
    }
    return true;
  }

 private:
  bool Fail(CsvProblem* problem, int field, std::string why) {
    problem->line = line_;
    problem->field = field;
    problem->why = std::move(why);
    return false;
  }

  // Reads up to and including the end of the record.
  bool ReadRecord(CsvRecord* rec, CsvProblem* problem) {
    for (;;) {
      std::string field;
      int index = int(rec->fields.size());
      if (pos_ < text_.size() && text_[pos_] == '"') {
        if (!ReadQuoted(&field, index, problem)) return false;
      } else if (!ReadPlain(&field, index, problem)) {
        return false;
      }
      rec->fields.push_back(std::move(field));
      if (pos_ >= text_.size()) return true;
      char c = text_[pos_];
      if (c == sep_) {
        ++pos_;
        continue;
      }
      if (!EndOfLine())
        return Fail(problem, index, "text after the closing quote");
      return true;
    }
  }

  // At CRLF or LF: steps over it and counts the line.
  bool EndOfLine() {
    if (text_[pos_] == '\n') {
      ++pos_;
      ++line_;
      return true;
    }
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() &&
        text_[pos_ + 1] == '\n') {
      pos_ += 2;
      ++line_;
      return true;
    }
    return false;
  }

  bool ReadPlain(std::string* field, int index, CsvProblem* problem) {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == sep_ || c == '\n') return true;
      if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')
        return true;
      if (c == '"')
        return Fail(problem, index, "a quote inside an unquoted field");
      field->push_back(c);
      ++pos_;
    }
    return true;
  }

  bool ReadQuoted(std::string* field, int index, CsvProblem* problem) {
    const int start = line_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        line_ = start;
        return Fail(problem, index,
                    "quoted field not closed (the file ends inside it)");
      }
      char c = text_[pos_++];
      if (c == '\n') ++line_;
      if (c != '"') {
        field->push_back(c);
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '"') {
        field->push_back('"');
        ++pos_;
        continue;
      }
      return true;
    }
  }

  std::string_view text_;
  char sep_;
  size_t pos_ = 0;
  int line_ = 1;
};

bool NeedsQuotes(const std::string& s) {
  for (char c : s)
    if (c == ',' || c == '"' || c == '\n' || c == '\r' || c == '\t')
      return true;
  return !s.empty() && (s.front() == ' ' || s.back() == ' ');
}

}  // namespace

bool ParseCsv(std::string_view text, char separator,
              std::vector<CsvRecord>* records, CsvProblem* problem) {
  records->clear();
  return CsvReader(text, separator).Run(records, problem);
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    if (!NeedsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
  return out;
}

bool IsText(std::string_view text, int* line) {
  *line = 1;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') ++*line;
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
    if (c == 0x7F) return false;
    int extra = c < 0x80         ? 0
                : (c >> 5) == 6  ? 1
                : (c >> 4) == 14 ? 2
                : (c >> 3) == 30 ? 3
                                 : -1;
    if (extra < 0 || (extra > 0 && i + size_t(extra) >= text.size()))
      return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += size_t(extra) + 1;
  }
  return true;
}

}  // namespace hinv::exchange
