// Joining PDF documents through qpdf: pages in order, read back with
// poppler's pdfinfo and pdftotext; what is not a PDF is refused.
#include "runtime/print/pdf_join.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace hinv::rt {
namespace {

cairo_status_t Append(void* closure, const unsigned char* data,
                      unsigned int length) {
  static_cast<std::string*>(closure)->append(
      reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A document of one page a word, drawn through cairo in its toy font.
std::string Document(const std::vector<std::string>& words) {
  std::string bytes;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(&Append, &bytes, 200, 100);
  cairo_t* cr = cairo_create(surface);
  for (const std::string& word : words) {
    cairo_move_to(cr, 20, 50);
    cairo_show_text(cr, word.c_str());
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return bytes;
}

// pdftotext's text a page, as the word on it: pages end in form feeds.
std::vector<std::string> PageTexts(const std::string& text) {
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t ff; (ff = text.find('\f', start)) != std::string::npos;
       start = ff + 1) {
    std::string page = text.substr(start, ff - start);
    while (!page.empty() && page.back() == '\n') page.pop_back();
    pages.push_back(page);
  }
  return pages;
}

PdfPart Read(const std::string& document) {
  PdfPart part;
  EXPECT_TRUE(part.Read(document).ok());
  return part;
}

TEST(PdfJoinTest, ThePagesOfEveryPartFollowInOrder) {
  struct Case {
    std::vector<std::vector<std::string>> parts;
  } cases[] = {
      {{{"one"}}},
      {{{"one"}, {"two", "three"}}},
      {{{"one", "two"}, {"three"}, {"four", "five", "six"}}},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> documents;
    std::vector<std::string> expected;
    int pages = 0;
    for (const auto& words : c.parts) {
      documents.push_back(Document(words));
      for (const std::string& w : words) {
        expected.push_back(w);
        ++pages;
      }
    }
    // Each part's parsed objects are freed as soon as its pages are
    // copied: what is written is read from the bytes the join keeps.
    PdfJoin join;
    for (const std::string& document : documents) {
      PdfPart spent;
      ASSERT_TRUE(join.Add(Read(document), &spent).ok());
    }
    std::string joined;
    ASSERT_TRUE(join.Write(&joined).ok());
    const std::string pdf = dir.File("joined.pdf");
    { std::ofstream(pdf, std::ios::binary) << joined; }
    const std::string info =
        testing::CommandOutput("pdfinfo '" + pdf + "' 2>&1");
    EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"),
              std::string::npos)
        << info;
    EXPECT_EQ(PageTexts(testing::CommandOutput("pdftotext '" + pdf + "' -")),
              expected);
  }
}

TEST(PdfJoinTest, WhatIsNotAWholePdfIsRefused) {
  const std::string whole = Document({"one"});
  for (const std::string& bad : {std::string(), std::string("not a PDF at all"),
                                 whole.substr(0, whole.size() / 2)}) {
    PdfPart part;
    EXPECT_FALSE(part.Read(bad).ok()) << bad.size();
  }
  // Nothing to write before a part is added; a part never read is not
  // added.
  PdfJoin join;
  std::string joined;
  EXPECT_FALSE(join.Write(&joined).ok());
  EXPECT_FALSE(join.Add(PdfPart()).ok());
  EXPECT_FALSE(join.Write(&joined).ok());
  EXPECT_TRUE(join.Add(Read(whole)).ok());
  EXPECT_TRUE(join.Write(&joined).ok());
  // A sink that refuses its first piece ends the writing with an error.
  int pieces = 0;
  EXPECT_FALSE(join.Write([&pieces](std::string_view) {
                     ++pieces;
                     return false;
                   })
                   .ok());
  EXPECT_EQ(pieces, 1);
}

}  // namespace
}  // namespace hinv::rt
