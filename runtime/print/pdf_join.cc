#include "runtime/print/pdf_join.h"

// qpdf's own pointer type left out: its interface in std::shared_ptr only.
#define POINTERHOLDER_TRANSITION 4
#include <exception>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <utility>

namespace hinv::rt {

// qpdf reads from the document's bytes where they are, so they are kept
// with it, and kept on by the join once its objects have been copied.
struct PdfPart::Parsed {
  std::unique_ptr<std::string> bytes;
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
    parsed->bytes = std::make_unique<std::string>(std::move(document));
    // A damaged part is refused through its exception, not mended with
    // warnings on standard error.
    parsed->pdf.setSuppressWarnings(true);
    parsed->pdf.setAttemptRecovery(false);
    parsed->pdf.processMemoryFile("PDF part", parsed->bytes->data(),
                                  parsed->bytes->size());
    // qpdf parses an object when it is first used: all of them now.
    for (QPDFObjectHandle& object : parsed->pdf.getAllObjects())
      object.isNull();
    parsed_ = std::move(parsed);
  } catch (const std::exception& e) {
    return Status(kSystemError, std::string("reading a PDF part: ") + e.what());
  }
  return Status::OK();
}

namespace {

// A qpdf pipeline ending in a sink; the first refusal is kept, and ends
// the writing through an exception qpdf passes on.
class SinkPipeline : public Pipeline {
 public:
  explicit SinkPipeline(const PdfJoin::Sink& sink)
      : Pipeline("PDF sink", nullptr), sink_(sink) {}
  void write(unsigned char const* data, size_t length) override {
    if (!sink_(std::string_view(reinterpret_cast<const char*>(data), length)))
      throw std::runtime_error("the document could not be written");
  }
  void finish() override {}

 private:
  const PdfJoin::Sink& sink_;
};

}  // namespace

PdfJoin::PdfJoin() = default;
PdfJoin::~PdfJoin() = default;

Status PdfJoin::Add(PdfPart part, PdfPart* spent) {
  if (part.parsed_ == nullptr)
    return Status(kSystemError, "a PDF part was not read");
  if (document_ == nullptr) {
    document_ = std::move(part.parsed_);
    return Status::OK();
  }
  // Kept before any page is copied: the copies read their streams from
  // these bytes, those of a part that failed half-way too.
  bytes_.push_back(std::move(part.parsed_->bytes));
  try {
    QPDFPageDocumentHelper pages(document_->pdf);
    for (QPDFPageObjectHelper& page :
         QPDFPageDocumentHelper(part.parsed_->pdf).getAllPages())
      pages.addPage(page, false);
  } catch (const std::exception& e) {
    return Status(kSystemError, std::string("joining the PDF: ") + e.what());
  }
  if (spent != nullptr) *spent = std::move(part);
  return Status::OK();
}

Status PdfJoin::Write(const Sink& sink) {
  if (document_ == nullptr) return Status(kSystemError, "no PDF to join");
  try {
    SinkPipeline out(sink);
    QPDFWriter writer(document_->pdf);
    writer.setOutputPipeline(&out);
    // Streams as they were made: already compressed once.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
  } catch (const std::exception& e) {
    return Status(kSystemError, std::string("joining the PDF: ") + e.what());
  }
  return Status::OK();
}

Status PdfJoin::Write(std::string* joined) {
  joined->clear();
  return Write([joined](std::string_view bytes) {
    joined->append(bytes);
    return true;
  });
}

}  // namespace hinv::rt
