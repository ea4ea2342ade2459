// The PDF device: report pages into PDF pages, read back with poppler's
// pdfinfo and pdftotext.
#include "runtime/print/pdf_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/base/values.h"
#include "runtime/print/report.h"
#include "runtime/screen/terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace hinv::rt {
namespace {

int PageCount(const std::string& pdf) {
  std::string info = testing::CommandOutput("pdfinfo '" + pdf + "' 2>&1");
  size_t at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::stoi(info.substr(at + 6));
}

// The text of a PDF, each line's trailing blanks dropped, pages ended by FF.
std::string TextOf(const std::string& pdf) {
  std::string text =
      testing::CommandOutput("pdftotext -layout '" + pdf + "' -");
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// A page of a PDF as pdftoppm draws it in grey: a byte a pixel, 0 black.
struct Picture {
  int width = 0;
  int height = 0;
  std::string pixels;
  bool Dark(int x, int y) const {
    return static_cast<uint8_t>(pixels[static_cast<size_t>(y) * width + x]) <
           160;
  }
};

Picture PageOf(const std::string& pdf, const std::string& dir, int page) {
  Picture p;
  const std::string stem = dir + "/page";
  const std::string n = std::to_string(page);
  std::filesystem::remove(stem + ".pgm");
  testing::CommandOutput("pdftoppm -r 150 -gray -singlefile -f " + n + " -l " +
                         n + " '" + pdf + "' '" + stem + "'");
  std::ifstream in(stem + ".pgm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> p.width >> p.height >> max;
  in.get();
  if (magic != "P5" || max != 255) return Picture();
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  in.read(p.pixels.data(), static_cast<std::streamsize>(p.pixels.size()));
  if (!in) return Picture();
  return p;
}

TEST(ReportPagesTest, FormFeedsEndPagesAndCarriageReturnsOverprint) {
  struct Case {
    std::string bytes;
    std::vector<std::vector<std::string>> pages;
  } cases[] = {
      {"", {{}}},
      {"\r", {{}}},
      {"\rA\r\n\r\f\rB\r\n\r\f\r", {{"A"}, {"B"}}},
      {"T\n\n\rX  \r\n\r\f\r\n\f\rY\f\r\n", {{"T", "", "X"}, {}, {"Y"}}},
      {"abc\rX", {{"Xbc"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportPages(c.bytes), c.pages) << "bytes: " << c.bytes;
  }
}

TEST(PdfPathTest, EndsInPdfAnyCase) {
  EXPECT_TRUE(IsPdfPath("claim.pdf"));
  EXPECT_TRUE(IsPdfPath("out/CLAIM.PDF"));
  EXPECT_FALSE(IsPdfPath("pdf"));
  EXPECT_FALSE(IsPdfPath("claim.pdf.txt"));
  EXPECT_EQ(ResolveDevice("X:\\out\\a.Pdf").kind, DeviceKind::kPdf);
  EXPECT_EQ(ResolveDevice("+a.pdf").kind, DeviceKind::kPdf);
  EXPECT_TRUE(ResolveDevice("+a.pdf").append);
  EXPECT_EQ(ResolveDevice("a.pdfx").kind, DeviceKind::kFile);
}

// Three pages through a layout as the reports print them: device check,
// then the report proper with the append marker.
TEST(PdfDeviceTest, OnePdfPagePerReportPageWithTheReportsText) {
  UseHeadless();
  testing::TempDir dir;
  std::string device = dir.File("out/report.pdf");
  Section header(Cp("╔══════╤═══╗") + "\r\n\r" + Cp("║ Item │ £ ║") + "\r\n\r");
  Section item(Cp("║ Lamp │ 1 ║") + "\r\n\r");
  Section footer("\r\n\r\f\r");
  {
    Layout check(&device, 59, nullptr, nullptr);
    ASSERT_TRUE(check.Print(Section("\r")).ok());
    ASSERT_TRUE(check.Close().ok());
  }
  Layout report(&device, 8, &header, &footer);
  report.SetAppendMarker(true);
  for (int i = 0; i < 13; ++i) ASSERT_TRUE(report.Print(item).ok());
  ASSERT_TRUE(report.Close().ok());
  // Nothing is drawn before the run ends.
  EXPECT_FALSE(std::filesystem::exists(device));
  ASSERT_TRUE(FinishReportOutput().ok());

  EXPECT_EQ(PageCount(device), 3);  // 5 items a page
  std::string text = TextOf(device);
  EXPECT_NE(text.find("╔══════╤═══╗\n║ Item │ £ ║\n║ Lamp │ 1 ║\n"),
            std::string::npos)
      << text;
  size_t pages = 0;
  for (char c : text) pages += c == '\f';
  EXPECT_EQ(pages, 3u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("out")),
                          std::filesystem::directory_iterator()),
            1);
}

// A document of these pages written (drawn in parts of that many pages, 0
// as the device chooses) and read back: each page's lines as pdftotext gives
// them, and as they were.
void ExpectReadBack(const std::vector<std::vector<std::string>>& pages,
                    int pages_per_part = 0) {
  std::string bytes;
  std::vector<std::string> expected;
  for (const auto& page : pages) {
    expected.emplace_back();
    for (const std::string& line : page) {
      bytes += "\r" + Cp(line) + "\r\n";
      expected.back() += line + "\n";
    }
    bytes += "\f";
  }
  testing::TempDir dir;
  std::string pdf = dir.File("frames.pdf");
  ASSERT_TRUE(WritePdf(pdf, bytes, pages_per_part).ok());
  EXPECT_EQ(PageCount(pdf), static_cast<int>(pages.size())) << pages_per_part;
  // pdftotext ends each page with a form feed.
  std::vector<std::string> got;
  std::istringstream text(TextOf(pdf));
  for (std::string page; std::getline(text, page, '\f');) got.push_back(page);
  if (!got.empty() && got.back() == "\n") got.pop_back();
  EXPECT_EQ(got, expected) << pages_per_part << " pages a part";
}

// The frame of a page (its box characters) is drawn once for all the pages
// that share it: pages of two recurring frames, in turns, and pages of a
// frame of their own each read back as their own lines, with text right
// beside a box character and a frame that is a single line or nothing.
// Past the few frames kept as forms, further recurring frames are drawn
// on each page. Drawn in parts and joined, the pages keep their order, their
// text and their frames, a frame shared across parts and one only within a
// part alike, parts of one page each too.
TEST(PdfDeviceTest, EachPageKeepsItsOwnFrameAndText) {
  for (int pages_per_part : {0, 1, 3}) {
    ExpectReadBack({{"╔════╗", "║ a1 ║", "╚════╝"},
                    {"┌──┬──┐", "│b1│x │", "└──┴──┘"},
                    {"╔════╗", "║ a2 ║", "╚════╝"},
                    {"┌──┬──┐", "│b2│y │", "└──┴──┘"},
                    {"╔════╗", "║ a3 ║", "╚════╝"},
                    {"Total:═══ 12", "", "  ╟──╢ c"},
                    {"no frame at all"},
                    {"┌──┬──┐", "│b3│z │", "└──┴──┘"}},
                   pages_per_part);
  }
  // 80 frames of different widths, each on two pages 80 pages apart: long
  // enough for the device to draw it in parts of its own.
  std::vector<std::vector<std::string>> many(160);
  for (int i = 0; i < 160; ++i) {
    std::string rule;
    for (int c = 0; c < 1 + i % 80; ++c) rule += "═";
    many[i] = {"╔" + rule + "╗", "║ page " + std::to_string(i + 1)};
  }
  ExpectReadBack(many);
}

// The box characters join up on the sheet: the top rule runs unbroken from
// corner to corner, and the left double line from the top corner through
// the crossings to the bottom one, without a gap between two lines or two
// characters.
void ExpectBoxJoined(const Picture& page) {
  ASSERT_GT(page.width, 0) << "pdftoppm drew nothing";
  // The box's corners: the first and last rows and columns with ink.
  int left = page.width, right = -1, top = page.height, bottom = -1;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (!page.Dark(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_LT(left, right);
  ASSERT_LT(top, bottom);
  auto ink_across = [&](int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      if (page.Dark(x, y)) return true;
    return false;
  };
  auto ink_down = [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
      if (page.Dark(x, y)) return true;
    return false;
  };
  // Two pixels at the far ends are the strokes' shading.
  for (int x = left; x <= right - 2; ++x)
    ASSERT_TRUE(ink_across(x, top, top + 2))
        << "a gap in the top rule at " << x;
  for (int y = top; y <= bottom - 2; ++y)
    ASSERT_TRUE(ink_down(y, left, left + 2))
        << "a gap in the left line at " << y;
}

// The box on the first page of a document, and on the last page of one of
// three pages drawn in three parts and joined.
TEST(PdfDeviceTest, TheBoxesJoinOnTheSheet) {
  const std::vector<std::string> box = {
      "╔══════════╦═════════╗", "║ Lamp     ║ £1      ║",
      "╠══════════╬═════════╣", "║ Chair    ║ £2      ║",
      "║          ║         ║", "╚══════════╩═════════╝"};
  std::string bytes;
  for (const std::string& line : box) bytes += "\r" + Cp(line) + "\r\n";
  bytes += "\f";
  testing::TempDir dir;
  const std::string pdf = dir.File("box.pdf");
  ASSERT_TRUE(WritePdf(pdf, bytes).ok());
  {
    SCOPED_TRACE("one page");
    ExpectBoxJoined(PageOf(pdf, dir.path(), 1));
  }
  const std::string joined = dir.File("joined.pdf");
  ASSERT_TRUE(WritePdf(joined, "\rfirst\r\n\f\rsecond\r\n\f" + bytes, 1).ok());
  ASSERT_EQ(PageCount(joined), 3);
  {
    SCOPED_TRACE("the last of three parts");
    ExpectBoxJoined(PageOf(joined, dir.path(), 3));
  }
}

// Bytes given a few at a time, as a report makes them, come out as the same
// pages, whatever the parts: a page of nothing but line ends between pages
// of text is kept, such pages after the last text are left out, and a last
// page without its form feed is a page.
TEST(PdfDeviceTest, BytesGivenInPiecesMakeTheSamePages) {
  const std::string bytes =
      "\rone\r\n\f\r\n\ftwo\r\n\fthree\f\r\n\ffour\f\r\n\f\r\f";
  const std::string last = "\rfive\r\n";
  testing::TempDir dir;
  for (int pages_per_part : {0, 1, 2}) {
    for (size_t piece : {1, 3, 1000}) {
      PdfDrawing drawing(pages_per_part);
      const std::string all = bytes + (piece == 3 ? last : "");
      for (size_t at = 0; at < all.size(); at += piece)
        drawing.Add(std::string_view(all).substr(at, piece));
      const std::string pdf = dir.File("pieces.pdf");
      ASSERT_TRUE(drawing.Finish(pdf).ok());
      std::vector<std::string> got;
      std::istringstream text(TextOf(pdf));
      for (std::string page; std::getline(text, page, '\f');)
        got.push_back(page);
      if (!got.empty() && got.back() == "\n") got.pop_back();
      std::vector<std::string> expected = {"one\n",   "", "two\n",
                                           "three\n", "", "four\n"};
      if (piece == 3) expected.insert(expected.end(), {"", "", "five\n"});
      EXPECT_EQ(got, expected) << pages_per_part << " a part, " << piece;
    }
  }
}

// The document is made beside its name and put in place once complete: when
// that fails, what stood there stays and no part-written file is left.
TEST(PdfDeviceTest, AFailedWriteKeepsWhatWasThereAndLeavesNoPart) {
  testing::TempDir dir;
  std::string pdf = dir.File("keep.pdf");
  std::filesystem::create_directory(pdf);
  { std::ofstream(pdf + "/inside") << "earlier"; }
  Status s = WritePdf(pdf, "\rtext\r\n\r\f\r");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.text().find(pdf), std::string::npos) << s.text();
  EXPECT_TRUE(std::filesystem::exists(pdf + "/inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(PdfDeviceTest, AFolderInsteadOfAFileIsRefusedWhenTheLayoutOpens) {
  UseHeadless();
  testing::TempDir dir;
  std::filesystem::create_directory(dir.File("x.pdf"));
  std::string device = dir.File("x.pdf");
  SetDeviceErrorReporter([](const std::string& path, const std::string& why) {
    std::fprintf(stderr, "device error %s: %s\n", path.c_str(), why.c_str());
  });
  Layout l(&device, 59, nullptr, nullptr);
  EXPECT_FALSE(l.Open().ok());
  SetDeviceErrorReporter(nullptr);
}

// Adding pages to a PDF HINV did not make in this run would replace it with
// the new pages alone: it is refused, and the file stays as it was.
TEST(PdfDeviceTest, PagesAreNotAddedToAnEarlierPdf) {
  UseHeadless();
  testing::TempDir dir;
  const std::string pdf = dir.File("earlier.pdf");
  { std::ofstream(pdf) << "an earlier document"; }
  std::string device = "+" + pdf;
  static std::string why;
  SetDeviceErrorReporter(
      [](const std::string&, const std::string& w) { why = w; });
  Layout l(&device, 59, nullptr, nullptr);
  EXPECT_FALSE(l.Open().ok());
  EXPECT_TRUE(FinishReportOutput().ok());
  SetDeviceErrorReporter(nullptr);
  EXPECT_NE(why.find("made since HINV started"), std::string::npos) << why;
  std::ifstream in(pdf);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "an earlier document");
}

}  // namespace
}  // namespace hinv::rt
