#include "core/text/pdf_extraction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/base/sanitizers.h"
#include "core/base/work_meter.h"
#include "core/testing/documents.h"
#include "core/testing/pdf_fixtures.h"
#include "core/testing/temp_dir.h"
#include "core/text/pdf_pages.h"

namespace vellumark {
namespace {

using testing::PdfOptions;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_pdf;

// One page of text drawn over itself, line upon line: poppler's layout time grows with the
// square of the lines. 8,000 lines took about as long as the one-second CPU limit below, so
// that case passed or failed by chance; 24,000 keep it busy for several seconds.
std::vector<std::string> tangled_page(int lines) {
  std::string page;
  for (int i = 0; i < lines; ++i) page += "overlap text drawn again\n";
  return {page};
}

// What each limit does to a document that exceeds it, and that an ordinary or foreign file is
// no such case.
TEST(ReadPdfIsolated, ADocumentThatExceedsALimitIsStoppedAndOthersAreNot) {
  TempDir dir;
  write_pdf(dir / "plain.pdf", {"first page", "second page"});
  write_pdf(dir / "tangled.pdf", tangled_page(24000), PdfOptions{.lines_on_one_spot = true});
  write_pdf(dir / "tangled-small.pdf", tangled_page(2000), PdfOptions{.lines_on_one_spot = true});
  write_file(dir / "foreign.pdf", "plain words, not a PDF at all");
  struct Case {
    const char* name;
    const char* file;
    PdfLimits limits;
    std::optional<std::string> text;
    bool stopped;
  } cases[] = {
      {"an ordinary document", "plain.pdf", {}, "first page second page", false},
      {"not a PDF", "foreign.pdf", {}, std::nullopt, false},
      {"CPU time", "tangled.pdf", {.cpu = std::chrono::seconds(1)}, std::nullopt, true},
      {"wall-clock deadline",
       "tangled.pdf",
       {.deadline = std::chrono::milliseconds(300)},
       std::nullopt,
       true},
      {"memory", "tangled-small.pdf", {.memory_bytes = 60'000'000}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // A sanitizer's shadow memory leaves the reader's address space unlimited.
    if (kAddressSpaceIsShadowed && c.limits.memory_bytes != PdfLimits{}.memory_bytes) continue;
    auto reading = read_pdf_isolated(dir / c.file, c.limits);
    ASSERT_TRUE(reading) << c.name << ": " << to_string(reading.error());
    EXPECT_EQ(reading->text, c.text) << c.name;
    EXPECT_EQ(reading->stopped, c.stopped) << c.name;
  }
}

// Only the pages that give the characters kept are read, and the text is what reading every
// page would give, up to that point.
TEST(ReadPdfPages, StopsOnceEnoughTextIsGatheredWithTheSameText) {
  TempDir dir;
  std::vector<std::string> pages;
  for (int i = 0; i < 400; ++i)
    pages.push_back("Page " + std::to_string(i) + "\n" + std::string(40, 'a' + i % 26) +
                    " and  more");
  write_pdf(dir / "long.pdf", pages);
  auto whole = read_pdf_pages(dir / "long.pdf", std::size_t(-1));
  ASSERT_TRUE(whole);
  for (std::size_t enough : {1u, 100u, 2'000u}) {
    WorkMeter meter;
    auto part = read_pdf_pages(dir / "long.pdf", enough);
    ASSERT_TRUE(part);
    EXPECT_TRUE(whole->starts_with(*part)) << enough;
    std::size_t visible = 0;
    for (char ch : *part) visible += ch != ' ';
    EXPECT_EQ(visible, enough);
    // About 50 characters to a page: the pages read are those the characters need.
    EXPECT_LE(meter.units(), enough / 45 + 1) << enough;
  }
}

// Each page's trimmed text length, capped; and what a reader that does not reach the end
// still answers: the pages before the one it was stopped on.
TEST(ReadPdfPageLengths, AnswersEachPageUpToWhereTheReaderWasStopped) {
  TempDir dir;
  write_pdf(dir / "pages.pdf", {"   short  ", std::string(300, 'x'), "", "exactly twenty chars"});
  write_pdf(dir / "tangled.pdf", {"a first page of words", tangled_page(24000).front(), "after"},
            PdfOptions{.lines_on_one_spot = true});
  const std::string pages = read_file(dir / "pages.pdf");
  const std::string tangled = read_file(dir / "tangled.pdf");
  // A scan's worth of picture data (128 MiB), more than the whole memory the reader is
  // given below: the document's own bytes are not what the limit is for.
  const std::string large = testing::pdf_of_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R "
      "/Resources << /Font << /F1 6 0 R >> /XObject << /Im0 7 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
      testing::text_stream("first page of words"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /XObject /Subtype /Image /Width 8192 /Height 16384 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 134217728 >>\nstream\n" +
          std::string(134'217'728, '\x80') + "\nendstream",
      testing::text_stream("the second page, longer than the cap"),
  });
  PdfLimits under_the_document = page_reading_limits(2);
  under_the_document.memory_bytes = 120'000'000;
  const std::atomic<bool> stop_now{true};
  PdfLimits one_second;
  one_second.cpu = std::chrono::seconds(1);
  struct Case {
    const char* name;
    const std::string& bytes;
    PdfLimits limits;
    const std::atomic<bool>* stop;
    std::vector<std::size_t> lengths;
    bool stopped;
  } cases[] = {
      {"an ordinary document", pages, page_reading_limits(4), nullptr, {5, 20, 0, 20}, false},
      {"not a PDF", "plain words", page_reading_limits(1), nullptr, {}, false},
      {"a page over the CPU limit", tangled, one_second, nullptr, {20}, true},
      {"a stop", tangled, page_reading_limits(3), &stop_now, {}, true},
      {"a document larger than the memory limit",
       large,
       under_the_document,
       nullptr,
       {19, 20},
       false},
  };
  for (const Case& c : cases) {
    auto read = read_pdf_page_lengths(c.bytes, 20, c.limits, c.stop);
    ASSERT_TRUE(read) << c.name << ": " << to_string(read.error());
    EXPECT_EQ(read->lengths, c.lengths) << c.name;
    EXPECT_EQ(read->stopped, c.stopped) << c.name;
  }
}

TEST(ReadPdfPageLengths, LimitsGrowWithThePages) {
  EXPECT_LT(page_reading_limits(1).cpu, page_reading_limits(200).cpu);
  EXPECT_LT(page_reading_limits(1).deadline, page_reading_limits(200).deadline);
  EXPECT_EQ(page_reading_limits(1).memory_bytes, page_reading_limits(200).memory_bytes);
}

}  // namespace
}  // namespace vellumark
