// PDF documents joined into one, their pages in order, through qpdf.
#ifndef HINV_RUNTIME_PRINT_PDF_JOIN_H_
#define HINV_RUNTIME_PRINT_PDF_JOIN_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::rt {

// A PDF document held for joining. Reading it parses all its objects, a
// large part of a join's work, so that parts made on several threads are
// each read on their own and the join itself only copies.
class PdfPart {
 public:
  PdfPart();
  ~PdfPart();
  PdfPart(PdfPart&&) noexcept;
  PdfPart& operator=(PdfPart&&) noexcept;

  // Takes the document and parses it; an error when it is not a whole PDF.
  Status Read(std::string document);

 private:
  friend class PdfJoin;
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
};

// Parts joined as they come: the first part added is the document, whose
// own dictionaries (its information, such as its creator) are the joined
// one's; the pages of each later part follow those added before. Each page
// keeps its own resources (its fonts and forms), written as they were drawn,
// without being decoded or compressed again.
class PdfJoin {
 public:
  // Where the joined document's bytes go, a piece at a time; false stops
  // the writing (a write error).
  using Sink = std::function<bool(std::string_view bytes)>;

  PdfJoin();
  ~PdfJoin();

  // Adds a part that has been read; an error for one that has not. Once a
  // later part's pages are copied, its parsed objects are no longer needed
  // (the copies read their streams from its bytes, which the join keeps):
  // they are handed back in *spent, for the caller to free where it costs
  // least, or freed here when spent is null.
  Status Add(PdfPart part, PdfPart* spent = nullptr);
  // Writes the joined document through sink; an error when no part was
  // added or sink refused a piece.
  Status Write(const Sink& sink);
  // The joined document in memory.
  Status Write(std::string* joined);

 private:
  std::unique_ptr<PdfPart::Parsed> document_;  // the first part
  // The bytes of the later parts, which their copied streams are read from.
  std::vector<std::unique_ptr<std::string>> bytes_;
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_PRINT_PDF_JOIN_H_
