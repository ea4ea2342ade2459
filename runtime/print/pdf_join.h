// PDF documents joined into one, their pages in order, through qpdf.
#ifndef HINV_RUNTIME_PRINT_PDF_JOIN_H_
#define HINV_RUNTIME_PRINT_PDF_JOIN_H_

#include <memory>
#include <string>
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
  PdfJoin();
  ~PdfJoin();

  // Adds a part that has been read; an error for one that has not.
  Status Add(PdfPart part);
  // The joined document; an error when no part was added.
  Status Write(std::string* joined);

 private:
  std::vector<PdfPart> parts_;  // the copied pages refer to their parts
};

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_PRINT_PDF_JOIN_H_
