#include "exchange/json_split.h"

#include <algorithm>
#include <thread>

#include "exchange/row_batches.h"

namespace hinv::exchange {

namespace {

// The position of the quote that closes the string whose opening quote is
// at open (end when it is not closed before it), counting into *breaks the
// line breaks on the way. A raw line break is not allowed in a JSON string;
// it is still counted, so that the parser's complaint has the right line.
size_t StringEnd(std::string_view text, size_t open, size_t end, int* breaks) {
  const char* p = text.data() + open + 1;
  const char* const stop = text.data() + end;
  while (p < stop) {
    const char c = *p;
    if (c == '"') return size_t(p - text.data());
    if (c == '\\') {
      p += 2;
      continue;
    }
    *breaks += c == '\n';
    ++p;
  }
  return end;
}

// The document is cut at line breaks into pieces whose brackets are found
// on threads of their own. A JSON string holds no raw line break, so in a
// well-formed document every piece begins outside any string; in one that
// is not, the pieces are still read one way throughout and the cut stays a
// cut of the text (the parser then finds the fault).

// A bracket outside strings, and the line it stands on.
struct Bracket {
  size_t at;
  int line;  // counted from the piece's first line
  char c;
};

struct Piece {
  std::vector<Bracket> brackets;
  int breaks = 0;
};

// Collects in locals, not in *piece: pieces side by side in memory would
// share cache lines between threads.
void FindBrackets(std::string_view text, size_t from, size_t to, Piece* piece) {
  std::vector<Bracket> found;
  int line = 0;
  for (size_t i = from; i < to; ++i) {
    const char c = text[i];
    switch (c) {
      case '"':
        i = StringEnd(text, i, to, &line);
        break;
      case '{':
      case '[':
      case '}':
      case ']':
        found.push_back({i, line, c});
        break;
      case '\n':
        ++line;
        break;
      default:
        break;
    }
  }
  piece->brackets = std::move(found);
  piece->breaks = line;
}

// Runs job(k) for every piece, on threads.
template <typename Job>
void OnThreads(size_t pieces, const Job& job) {
  std::vector<std::thread> threads;
  for (size_t k = 1; k < pieces; ++k) threads.emplace_back(job, k);
  job(0);
  for (std::thread& t : threads) t.join();
}

}  // namespace

void SplitJsonRecords(std::string_view text, JsonSplit* split,
                      size_t piece_size) {
  split->skeleton.clear();
  split->records.clear();
  // The pieces: each ends just after a line break (or at the end).
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t wanted =
      std::min<size_t>(std::min<size_t>(size_t(kReadThreads), cores),
                       text.size() / std::max<size_t>(piece_size, 1) + 1);
  std::vector<size_t> cuts = {0};
  for (size_t k = 1; k < wanted; ++k) {
    const size_t nl =
        text.find('\n', std::max(cuts.back(), text.size() * k / wanted));
    if (nl == std::string_view::npos) break;
    if (nl + 1 > cuts.back()) cuts.push_back(nl + 1);
  }
  cuts.push_back(text.size());
  const size_t pieces = cuts.size() - 1;

  std::vector<Piece> found(pieces);
  OnThreads(pieces, [&](size_t k) {
    FindBrackets(text, cuts[k], cuts[k + 1], &found[k]);
  });

  // The records: objects three brackets down, in a list of the top-level
  // object; the skeleton around them.
  int depth = 0;
  char kind[3] = {0, 0, 0};
  bool in_record = false;
  JsonRecordSpan record;
  size_t copied = 0;   // text before this is in the skeleton
  int first_line = 1;  // of the piece
  for (const Piece& piece : found) {
    for (const Bracket& b : piece.brackets) {
      const int line = first_line + b.line;
      if (b.c == '{' || b.c == '[') {
        if (depth < 3) kind[depth] = b.c;
        ++depth;
        if (depth == 3 && b.c == '{' && kind[0] == '{' && kind[1] == '[') {
          in_record = true;
          record = {b.at, 0, line};
        }
        continue;
      }
      if (depth == 3 && in_record) {
        in_record = false;
        record.end = b.at + 1;
        split->records.push_back(record);
        split->skeleton.append(text.substr(copied, record.begin - copied));
        split->skeleton += '{';
        split->skeleton.append(size_t(line - record.line), '\n');
        split->skeleton += '}';
        copied = record.end;
      }
      if (depth > 0) --depth;
    }
    first_line += piece.breaks;
  }
  split->skeleton.append(text.substr(copied));
}

}  // namespace hinv::exchange
