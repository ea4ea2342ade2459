#include "runtime/print/pdf_join.h"

// qpdf's own pointer type left out: its interface in std::shared_ptr only.
#define POINTERHOLDER_TRANSITION 4
#include <exception>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <utility>

namespace hinv::rt {

// qpdf reads from the document's bytes where they are, so they are kept
// with it.
struct PdfPart::Parsed {
  std::string document;
  QPDF pdf;
};

PdfPart::PdfPart() = default;
PdfPart::~PdfPart() = default;
PdfPart::PdfPart(PdfPart&&) noexcept = default;
PdfPart& PdfPart::operator=(PdfPart&&) noexcept = default;

Status PdfPart::Read(std::string document) {
  parsed_.reset();
  try {
    auto parsed = std::make_unique<Parsed>();
    parsed->document = std::move(document);
    // A damaged part is refused through its exception, not mended with
    // warnings on standard error.
    parsed->pdf.setSuppressWarnings(true);
    parsed->pdf.setAttemptRecovery(false);
    parsed->pdf.processMemoryFile("PDF part", parsed->document.data(),
                                  parsed->document.size());
    // qpdf parses an object when it is first used: all of them now.
    for (QPDFObjectHandle& object : parsed->pdf.getAllObjects())
      object.isNull();
    parsed_ = std::move(parsed);
  } catch (const std::exception& e) {
    return Status(kSystemError, std::string("reading a PDF part: ") + e.what());
  }
  return Status::OK();
}

PdfJoin::PdfJoin() = default;
PdfJoin::~PdfJoin() = default;

Status PdfJoin::Add(PdfPart part) {
  if (part.parsed_ == nullptr)
    return Status(kSystemError, "a PDF part was not read");
  try {
    if (!parts_.empty()) {
      QPDFPageDocumentHelper pages(parts_[0].parsed_->pdf);
      for (QPDFPageObjectHelper& page :
           QPDFPageDocumentHelper(part.parsed_->pdf).getAllPages())
        pages.addPage(page, false);
    }
  } catch (const std::exception& e) {
    return Status(kSystemError, std::string("joining the PDF: ") + e.what());
  }
  parts_.push_back(std::move(part));
  return Status::OK();
}

Status PdfJoin::Write(std::string* joined) {
  if (parts_.empty()) return Status(kSystemError, "no PDF to join");
  try {
    QPDFWriter writer(parts_[0].parsed_->pdf);
    writer.setOutputMemory();
    // Streams as they were made: already compressed once.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
    std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    joined->assign(reinterpret_cast<const char*>(out->getBuffer()),
                   out->getSize());
  } catch (const std::exception& e) {
    return Status(kSystemError, std::string("joining the PDF: ") + e.what());
  }
  return Status::OK();
}

}  // namespace hinv::rt
