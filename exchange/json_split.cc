#include "exchange/json_split.h"

namespace hinv::exchange {

namespace {

// The position of the quote that closes the string whose opening quote is
// at open (text.size() when it is not closed), counting into *breaks the
// line breaks on the way. A raw line break is not allowed in a JSON string;
// it is still counted, so that the parser's complaint has the right line.
size_t StringEnd(std::string_view text, size_t open, int* breaks) {
  const char* p = text.data() + open + 1;
  const char* const end = text.data() + text.size();
  while (p < end) {
    const char c = *p;
    if (c == '"') return size_t(p - text.data());
    if (c == '\\') {
      p += 2;
      continue;
    }
    *breaks += c == '\n';
    ++p;
  }
  return text.size();
}

}  // namespace

void SplitJsonRecords(std::string_view text, JsonSplit* split) {
  split->skeleton.clear();
  split->records.clear();
  // The brackets open around the current position, the outermost three.
  char open[3] = {0, 0, 0};
  int depth = 0;
  int line = 1;
  size_t copied = 0;  // text before this is in the skeleton
  JsonRecordSpan record;
  int record_breaks = 0;
  bool in_record = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"': {
        int breaks = 0;
        const size_t close = StringEnd(text, i, &breaks);
        line += breaks;
        if (in_record) record_breaks += breaks;
        i = close;
        break;
      }
      case '{':
      case '[':
        if (depth < 3) open[depth] = c;
        ++depth;
        if (depth == 3 && c == '{' && open[0] == '{' && open[1] == '[') {
          in_record = true;
          record = {i, 0, line};
          record_breaks = 0;
        }
        break;
      case '}':
      case ']':
        if (depth == 3 && in_record) {
          in_record = false;
          record.end = i + 1;
          split->records.push_back(record);
          split->skeleton.append(text.substr(copied, record.begin - copied));
          split->skeleton += '{';
          split->skeleton.append(size_t(record_breaks), '\n');
          split->skeleton += '}';
          copied = record.end;
        }
        if (depth > 0) --depth;
        break;
      case '\n':
        ++line;
        if (in_record) ++record_breaks;
        break;
      default:
        break;
    }
  }
  split->skeleton.append(text.substr(copied));
}

}  // namespace hinv::exchange
