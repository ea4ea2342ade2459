/*
 * Reads and writes CSV text, and tests whether bytes are plain UTF-8 text. The reading functions
 * all end in one reader, which walks a view of the text and hands each record to a callback. A
 * large text can first be cut at record ends into parts that carry their own starting line, so
 * each part can be read by itself and still report line numbers of the whole.
 */
#include "exchange/csv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace hinv::exchange {

namespace {

// The reader's state between characters.
class CsvReader {
 public:
  // Reads text[part.begin, part.end): the reader sees nothing past its end.
  CsvReader(std::string_view text, const CsvPart& part, char separator)
      : text_(text.substr(0, part.end)),
        sep_(separator),
        pos_(part.begin),
        line_(part.line) {}

  // One record object is filled again for every record: its fields keep
  // their memory from one record to the next.
  bool Run(const CsvRecordSink& each, CsvProblem* problem) {
    while (pos_ < text_.size()) {
      rec_.line = line_;
      used_ = 0;
      if (!ReadRecord(&rec_, problem)) return false;
      // Drops the fields left over from a longer record before this one.
      rec_.fields.resize(used_);
      // An empty line reads as one empty field and is passed over, though its line still counts.
      bool blank = used_ == 1 && rec_.fields[0].empty();
      // The callback's false ends the reading without a problem, hence true. The position is
      // already past this record, so Rest() begins at the next one.
      if (!blank && !each(rec_)) return true;
    }
    return true;
  }
  CsvPart Rest() const { return {pos_, text_.size(), line_}; }

 private:
  bool Fail(CsvProblem* problem, int field, std::string why) {
    problem->line = line_;
    problem->field = field;
    problem->why = std::move(why);
    return false;
  }

  // Reads up to and including the end of the record.
  bool ReadRecord(CsvRecord* rec, CsvProblem* problem) {
    // After a separator the loop always reads another field, so "a," gives two fields, the second
    // empty, even at the end of the text.
    for (;;) {
      int index = int(used_);
      if (rec->fields.size() <= used_) rec->fields.emplace_back();
      // Taken after the vector has grown, since growing may move the fields.
      std::string* field = &rec->fields[used_++];
      field->clear();
      if (pos_ < text_.size() && text_[pos_] == '"') {
        if (!ReadQuoted(field, index, problem)) return false;
      } else if (!ReadPlain(field, index, problem)) {
        return false;
      }
      if (pos_ >= text_.size()) return true;
      char c = text_[pos_];
      if (c == sep_) {
        ++pos_;
        continue;
      }
      // A plain field stops at a separator, a line end or the end of the text, so this can fail
      // only after a quoted one, as in "a"b.
      if (!EndOfLine())
        return Fail(problem, index, "text after the closing quote");
      return true;
    }
  }

  // At CRLF or LF: steps over it and counts the line.
  bool EndOfLine() {
    // The caller makes sure there is a character here. A CR without an LF is no line end; in a
    // plain field it stays as data.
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
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == sep_ || c == '\n') break;
      if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')
        break;
      // A quote at the start of a field goes to ReadQuoted, so this one stands further in, as in
      // ab"c.
      if (c == '"')
        return Fail(problem, index, "a quote inside an unquoted field");
      ++pos_;
    }
    field->assign(text_.data() + start, pos_ - start);
    return true;
  }

  bool ReadQuoted(std::string* field, int index, CsvProblem* problem) {
    const int start = line_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        // Points the problem at the line of the opening quote instead of the last line of the
        // text.
        line_ = start;
        return Fail(problem, index,
                    "quoted field not closed (the file ends inside it)");
      }
      // The run of bytes up to the next quote goes in at once.
      const size_t quote = text_.find('"', pos_);
      // Without another quote the run takes all that is left, and the next turn of the loop
      // reports the unclosed field.
      const size_t run =
          (quote == std::string_view::npos ? text_.size() : quote) - pos_;
      const std::string_view bytes = text_.substr(pos_, run);
      for (char c : bytes) line_ += c == '\n';
      field->append(bytes);
      pos_ += run;
      if (pos_ >= text_.size()) continue;
      ++pos_;
      // A doubled quote stands for one: "a""b" adds a, then a quote, then b, and ends at the last
      // quote.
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
  size_t pos_;
  size_t used_ = 0;  // fields of the record being read
  int line_;
  CsvRecord rec_;
};

// Spaces at either end and tabs are quoted too, although this reader would keep them without
// quotes. An empty field is written bare.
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
  return ReadCsv(
      text, separator,
      [records](const CsvRecord& r) {
        // Records read before a problem stay in *records when the result is false.
        records->push_back(r);
        return true;
      },
      problem);
}

bool ReadCsv(std::string_view text, char separator, const CsvRecordSink& each,
             CsvProblem* problem) {
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first field.
  const size_t bom = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  return ReadCsvPart(text, {bom, text.size(), 1}, separator, each, problem);
}

bool ReadCsvPart(std::string_view text, const CsvPart& part, char separator,
                 const CsvRecordSink& each, CsvProblem* problem,
                 CsvPart* rest) {
  CsvReader reader(text, part, separator);
  const bool read = reader.Run(each, problem);
  if (rest != nullptr) *rest = reader.Rest();
  return read;
}

std::vector<CsvPart> CutCsv(std::string_view text, const CsvPart& whole,
                            size_t size) {
  std::vector<CsvPart> parts;
  CsvPart part = whole;
  size = std::max<size_t>(size, 1);
  // A quote opens or closes a quoted field, a doubled one closes and opens
  // it again: outside quotes, the count of quotes since a record began is
  // even.
  while (whole.end - part.begin > size) {
    size_t cut = part.begin + size, quotes = 0, breaks = 0, at = part.begin;
    for (;;) {
      const size_t nl = text.find('\n', cut);
      // An LF that ends the text has nothing after it, so no empty part is made. A quote never
      // closed also ends here, with the rest as one part.
      if (nl == std::string_view::npos || nl + 1 >= whole.end) {
        cut = whole.end;
        break;
      }
      const std::string_view run = text.substr(at, nl + 1 - at);
      quotes += size_t(std::count(run.begin(), run.end(), '"'));
      breaks += size_t(std::count(run.begin(), run.end(), '\n'));
      at = cut = nl + 1;
      if (quotes % 2 == 0) break;
    }
    if (cut >= whole.end) break;
    part.end = cut;
    parts.push_back(part);
    part = {cut, whole.end, part.line + int(breaks)};
  }
  part.end = whole.end;
  parts.push_back(part);
  return parts;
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
    // Quotes inside are doubled, so 5" pipe is written as "5"" pipe".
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

namespace {

// Whether any of the eight bytes of w is below 0x20, is 0x7F or has its
// top bit set: the bytes that need a closer look.
bool NeedsLook(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;
  // A byte below 0x20 borrows and gets its top bit set: 0x1F gives 0xFF, while 0x41 gives 0x21.
  // The borrow may also mark the byte above it, but only when a lower one is already marked, so
  // the yes or no for the word holds.
  const uint64_t below_space = (w - 0x20 * kOnes) & ~w & kTops;
  // The XOR turns 0x7F into zero, and the rest is the usual test for a zero byte.
  const uint64_t del =
      ((w ^ (0x7F * kOnes)) - kOnes) & ~(w ^ (0x7F * kOnes)) & kTops;
  return ((w & kTops) | below_space | del) != 0;
}

}  // namespace

bool IsText(std::string_view text, int* line) {
  size_t i = 0;
  auto fail = [&] {
    *line = 1 + int(std::count(text.begin(), text.begin() + long(i), '\n'));
    return false;
  };
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t w;
      // Copied because the text need not be aligned for a 64-bit read. Byte order does not matter,
      // as all eight bytes get the same test.
      std::memcpy(&w, text.data() + i, sizeof w);
      if (!NeedsLook(w)) {
        i += 8;
        continue;
      }
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return fail();
    if (c == 0x7F) return fail();
    // The lead byte tells how many bytes follow: 0xC3 one, 0xE2 two, 0xF0 three. A continuation
    // byte in this place, such as 0x80, gives -1 and fails.
    int extra = c < 0x80         ? 0
                : (c >> 5) == 6  ? 1
                : (c >> 4) == 14 ? 2
                : (c >> 3) == 30 ? 3
                                 : -1;
    // The last following byte stands at i + extra, which must lie inside the text.
    if (extra < 0 || (extra > 0 && i + size_t(extra) >= text.size()))
      return fail();
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return fail();
    i += size_t(extra) + 1;
  }
  return true;
}

}  // namespace hinv::exchange
