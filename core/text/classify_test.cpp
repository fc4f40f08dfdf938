/*
 * Checks file classification, keyword scores, URL hosts and file facts, the first three with
 * tables of cases that a loop runs through the public functions. The expected scores and
 * confidences rest on the weights in the word tables, so a changed weight can alter them. The last
 * test works on real files and links in a temporary directory.
 */
#include "core/text/classify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

using C = FileCategory;

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(Classify, RulesInOrderWithTheirConfidences) {
  // Its score of 11 is past 9, so the confidence comes out as exactly 1. Rows whose text must be
  // ignored use it too, because it would win if it were read.
  const std::string invoice_text = "Tax Invoice\nInvoice No 42\nTotal 100";
  const std::string unrelated_61 = repeat("holiday ", 7) + "beach";  // 61 bytes
  // 19 bytes of words and 42 of filler make 61, one past the limit for pictures; cut to 60 bytes
  // it must not be read. Its score is 3 + 3 = 6.
  const std::string invoice_61 = "invoice amount due " + repeat("x", 42);
  struct Case {
    std::string name, ext, text;
    bool is_screenshot;
    std::optional<C> category;
    // Not looked at when `category` is empty; those rows hold 0.
    float confidence;
  } cases[] = {
      {"setup.EXE", "EXE", invoice_text, false, C::installers, 0.95f},
      {"app.deb", "deb", "", true, C::installers, 0.95f},
      // The name is lower-cased before it is compared.
      {"Screenshot 2024-05-01 at 10.00.00.png", "png", invoice_text, false, C::screenshots, 0.95f},
      {"Screen Shot 2019-01-01.PNG", "PNG", "", false, C::screenshots, 0.95f},
      {"\u00C9CRAN.pdf", "pdf", "", true, C::screenshots, 0.95f},
      // tax invoice 4, invoice 2 × 3 (one inside "tax invoice"), total 1.
      {"scan.pdf", "pdf", invoice_text, false, C::invoices, 1.0f},
      {"notes.pdf", "pdf", "meeting about the roadmap", false, C::documents, 0.5f},
      {"data.csv", "CSV", "", false, C::documents, 0.5f},
      {"archive.zip", "zip", invoice_text, false, std::nullopt, 0},
      {"README", "", invoice_text, false, std::nullopt, 0},
      // The name counts twice, and "_" ends a word.
      {"invoice_march.pdf", "pdf", "", false, C::invoices, 6.0f / 9.0f},
      {"lease.docx", "docx", "Rental agreement. I hereby confirm, signed.", false, C::contracts,
       6.0f / 9.0f},
      // inv 5, con 5: ties go to invoices. inv 3, con 3: by extension.
      {"x.pdf", "pdf", "invoice gst agreement hereby", false, C::invoices, 5.0f / 9.0f},
      {"x.pdf", "pdf", "invoice agreement", false, C::documents, 0.5f},
      {"x.png", "png", "invoice agreement " + repeat("y", 60), false, C::media, 0.9f},
      // Pictures are read for words only past 60 bytes of text.
      {"IMG_0001.jpg", "jpg", invoice_61.substr(0, 60), false, C::media, 0.9f},
      {"IMG_0001.jpg", "jpg", invoice_61, false, C::invoices, 6.0f / 9.0f},
      {"IMG_0001.jpg", "jpg", unrelated_61, false, C::media, 0.9f},
      {"IMG_0001.jpg", "jpg", repeat(" \n", 40), false, C::media, 0.9f},
      {"call.mp4", "mp4", repeat("tax invoice amount due ", 100), false, C::media, 0.9f},
      // Only the first 6000 characters of the text are read (here 9000 bytes).
      {"a.pdf", "pdf", repeat("\u00e9 ", 3000) + "tax invoice", false, C::documents, 0.5f},
      {"a.pdf", "pdf", repeat("\u00e9 ", 2990) + "tax invoice", false, C::invoices, 7.0f / 9.0f},
  };
  // In the last two rows the phrase starts at character 6000, wholly past the cut, and at
  // character 5980, ending at 5991 and so still read; the latter scores 4 + 3 = 7.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.text.substr(0, 40));
    auto got = classify_file(c.name, c.ext, c.text, c.is_screenshot);
    if (!c.category) {
      // The message is evaluated only when the check fails, that is when `got` holds a value, so
      // reading it there is valid.
      EXPECT_FALSE(got) << to_string(got->category);
      continue;
    }
    ASSERT_TRUE(got);
    // Compared by name, so that a failure prints the category as a word.
    EXPECT_EQ(to_string(got->category), to_string(*c.category));
    EXPECT_FLOAT_EQ(got->confidence, c.confidence);
  }
}

// Words inside longer ones score nothing, as "order" in "ordered" or "form" in "formula". The cap
// of two holds for each table entry by itself: "tax invoice" three times gives 4 × 2 for the
// phrase and 3 × 2 for "invoice", 14 in all.
TEST(Classify, KeywordScoreCountsWholeWordsUpToTwice) {
  struct Case {
    const char* text;
    std::uint32_t invoice;
    std::uint32_t contract;
  } cases[] = {
      {"ordered a formula", 0, 0},
      {"order order order", 2, 0},
      {"(invoice)", 3, 0},
      {"invoiceinvoice", 0, 0},
      {"invoice\u00e9 \u00e9invoice 2invoice", 0, 0},
      {"invoice_no", 3, 0},
      {"tax invoice tax invoice tax invoice", 4 * 2 + 3 * 2, 0},
      {"terms and conditions apply; see terms", 0, 3 + 2 * 2},
      {"application form", 0, 3 + 1},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyword_score(c.text, invoice_keywords()), c.invoice) << c.text;
    EXPECT_EQ(keyword_score(c.text, contract_keywords()), c.contract) << c.text;
  }
}

// The host comes back in lower case and without its port, and an IPv6 address keeps its brackets.
TEST(Classify, HostOfKeepsTheHostAsParsed) {
  struct Case {
    std::optional<std::string_view> url;
    std::optional<std::string> host;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"not a url", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"https://WWW.Example.com/files/a.pdf", "www.example.com"},
      {"http://192.168.0.1:8080/report", "192.168.0.1"},
      {"https://[::1]/x", "[::1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(host_of(c.url), c.host) << c.url.value_or("(none)");
}

TEST(Classify, FileStatReadsSizeAndWholeSecondsThroughLinks) {
  testing::TempDir dir;
  auto file = dir / "a.txt";
  testing::write_file(file, "hello");
  // Access time first, then modification time. The 0.9 s must be cut off, not rounded up to the
  // next second.
  timespec times[2] = {{1'700'000'000, 900'000'000}, {1'700'000'000, 900'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  std::filesystem::create_symlink(file, dir / "link");

  for (const auto& path : {file, dir / "link"}) {
    auto st = file_stat(path);
    ASSERT_TRUE(st) << path;
    // Through the link this shows that the target is measured, not the link itself.
    EXPECT_EQ(st->size, 5u);
    EXPECT_EQ(st->modified, 1'700'000'000);
  }
  EXPECT_FALSE(file_stat(dir / "missing"));
  // This link exists, but following it leads nowhere, so there is no metadata to return.
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_FALSE(file_stat(dir / "dangling"));

  // Stands last because it changes the modification time that the checks above rely on.
  timespec before_epoch[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), before_epoch, 0), 0);
  EXPECT_FALSE(file_stat(file));
}

}  // namespace
}  // namespace vellumark
