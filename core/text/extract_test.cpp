/*
 * Writes documents of the supported kinds to a temporary directory, runs them through extract_text
 * and compares the outcome with the expected text or with none. Going through that one call means
 * the file checks, the format's reader and normalise all run in sequence, so expected strings are
 * in the final single-spaced form, not what a format's scanner returns. Refusals all look alike
 * here, as an empty optional, and the stopped flag of Extraction is dropped on the way. An input
 * meant to fail at one step therefore has to pass the steps before it.
 */
#include "core/text/extract.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/unicode.h"
#include "core/testing/documents.h"
#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

using testing::docx_document;
using testing::docx_paragraph;
using testing::DocxOptions;
using testing::PdfFont;
using testing::PdfOptions;
using testing::TempDir;
using testing::write_docx;
using testing::write_file;
using testing::write_pdf;

class ExtractTest : public ::testing::Test {
 protected:
  // The extension in the name picks the format, so RTF and fake DOCX inputs come through here too.
  // The content may hold NULs or invalid UTF-8 and has to reach the file byte for byte.
  std::optional<std::string> text_file(const std::string& name, const std::string& content) {
    write_file(dir_ / name, content);
    return extract_text(dir_ / name);
  }
  std::optional<std::string> docx(const std::string& body, const DocxOptions& options = {}) {
    write_docx(dir_ / "doc.docx", docx_document(body), options);
    return extract_text(dir_ / "doc.docx");
  }
  std::optional<std::string> pdf(const std::vector<std::string>& pages,
                                 const PdfOptions& options = {}) {
    write_pdf(dir_ / "doc.pdf", pages, options);
    return extract_text(dir_ / "doc.pdf");
  }

  // GoogleTest builds a new fixture for each test, so tests do not see each other's files. Within
  // one test docx() and pdf() reuse a fixed name, and a later call takes the place of the earlier
  // document.
  TempDir dir_;
};

TEST_F(ExtractTest, SizeLimitIsInclusiveAtThirtyMebibytes) {
  std::string at_limit(kMaxExtractFileBytes, 'a');
  // Indexes 7, 15, 23 and so on become spaces, giving seven-letter pieces. They are single-spaced
  // already, so normalise leaves the start unchanged.
  for (size_t i = 7; i < at_limit.size(); i += 8) at_limit[i] = ' ';
  auto text = text_file("big.txt", at_limit);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 16), "aaaaaaa aaaaaaa ");
  EXPECT_EQ(char_count(*text), kMaxExtractChars);

  // One more byte makes 31,457,281, which is refused on the file size alone, before the content is
  // read; a size of 0 fails the same check.
  at_limit += 'a';
  EXPECT_FALSE(text_file("big.txt", at_limit));
  EXPECT_FALSE(text_file("empty.txt", ""));
}

TEST_F(ExtractTest, ExtensionDecidesTheKind) {
  // The content is the same in each case, so only the name can change the outcome. ".txt" has its
  // only dot in front and "notes." has nothing after it, so neither has an extension;
  // "notes.txt.bak" counts as "bak".
  struct Case {
    const char* name;
    bool has_text;
  } cases[] = {
      {"notes.txt", true},      {"NOTES.TXT", true},       {"readme.md", true},
      {"guide.markdown", true}, {"table.csv", true},       {"notes.odt", false},
      {"notes.doc", false},     {"notes", false},          {".txt", false},
      {"notes.", false},        {"archive.tar.txt", true}, {"notes.txt.bak", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_file(c.name, "plain words").has_value(), c.has_text) << c.name;

  // Upper-case PDF goes through the PDF reader, not the plain-text one.
  write_pdf(dir_ / "REPORT.PDF", {"Quarterly report"});
  EXPECT_EQ(extract_text(dir_ / "REPORT.PDF"), "Quarterly report");
}

TEST_F(ExtractTest, UnreadablePathsGiveNoText) {
  EXPECT_FALSE(extract_text(dir_ / "missing.txt"));
  // A directory can carry an accepted extension, so the name check alone does not keep it out.
  std::filesystem::create_directories(dir_ / "folder.txt");
  EXPECT_FALSE(extract_text(dir_ / "folder.txt"));
}

TEST_F(ExtractTest, WhitespaceIsNormalisedAndLengthCountsCharacters) {
  // Leading white space sets no pending space while the output is empty, and a pending space at
  // the end is never written, so both ends come out bare.
  EXPECT_EQ(text_file("a.txt", "  one\t two\r\n\n three \u00A0four\u3000five  "),
            "one two three four five");
  EXPECT_FALSE(text_file("blank.txt", " \n\t\u2028 \u00A0"));

  // 100,000 two-byte characters: the cut is at 20000 characters, not bytes.
  std::string accents;
  for (int i = 0; i < 100'000; ++i) accents += "\u00E9";
  auto text = text_file("long.md", accents);
  ASSERT_TRUE(text);
  EXPECT_EQ(char_count(*text), kMaxExtractChars);
  // 20,000 characters of two bytes each make 40,000 bytes.
  EXPECT_EQ(text->size(), 2 * kMaxExtractChars);

  // The separating spaces count toward the limit.
  std::string words;
  // Each word costs three characters once its two newlines become one space: 6,666 words with
  // their spaces fill 19,998, and one more "ab" reaches 20,000.
  for (int i = 0; i < 50'000; ++i) words += "ab\n\n";
  text = text_file("words.csv", words);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), kMaxExtractChars);
  EXPECT_EQ(text->substr(0, 9), "ab ab ab ");
}

TEST_F(ExtractTest, PlainTextIsDecodedLeniently) {
  // UTF-16 little-endian with a byte-order mark: not UTF-8, but still gives text.
  std::string utf16("\xFF\xFE", 2);
  for (char c : std::string("Hi there")) {
    utf16 += c;
    utf16 += '\0';
  }
  auto text = text_file("utf16.txt", utf16);
  ASSERT_TRUE(text);
  // The zero bytes are not white space to normalise and stay in the text, so the check covers the
  // start and the validity, not the whole string.
  EXPECT_TRUE(text->starts_with("\uFFFD\uFFFDH")) << *text;
  EXPECT_TRUE(is_valid_utf8(*text));

  // 0xE9 would open a three-byte sequence, but a space follows, so that byte alone is replaced.
  EXPECT_EQ(text_file("latin1.txt", "caf\xE9 au lait"), "caf\uFFFD au lait");
}

TEST_F(ExtractTest, RtfControlWordsAndBracesAreStripped) {
  struct Case {
    const char* rtf;
    std::optional<std::string> expected;
  } cases[] = {
      // The space after a control word belongs to it; a line break does not.
      {"{\\rtf1\\ansi Hello\\par World}", "HelloWorld"},
      {"{\\rtf1\\ansi Hello\\par\nWorld}", "Hello World"},
      // A hex escape keeps its apostrophe and digits.
      {"{\\rtf1 caf\\'e9}", "caf'e9"},
      // Destination groups are not skipped.
      {"{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs24 Body}", "Arial;Body"},
      // An escaped brace is still a brace, and is dropped.
      {"{\\rtf1 a \\{b\\} c}", "a b c"},
      {"{\\rtf1\\par}", std::nullopt},
      {"{\\rtf1 caf\xE9}", std::nullopt},  // not UTF-8
  };
  // Comparing optionals lets std::nullopt stand for "no text": "{\\rtf1\\par}" strips to an empty
  // string, which normalise turns into none.
  for (const auto& c : cases) EXPECT_EQ(text_file("doc.rtf", c.rtf), c.expected) << c.rtf;
}

TEST_F(ExtractTest, DocxCollectsTextRunsOnly) {
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {docx_paragraph({"Hello"}) + docx_paragraph({"World"}), "Hello World"},
      {docx_paragraph({"Hel", "lo"}), "Hello"},
      {"<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>", "a b"},
      {"<w:p><w:r><w:t>one</w:t><w:br/><w:t>two</w:t><w:br w:type=\"page\"/><w:t>3</w:t>"
       "</w:r></w:p>",
       "one two 3"},
      // Table, row, cell and tab-stop tags never open a run (the X's would show), and each
      // cell's paragraph end keeps it apart from the next cell.
      {"<w:tbl>X<w:tblPr>X<w:tblW w:w=\"0\"/></w:tblPr><w:tblGrid>X</w:tblGrid><w:tr>X<w:trPr/>X"
       "<w:tc>X<w:tcPr>X</w:tcPr><w:p><w:pPr><w:tabs>X<w:tab w:val=\"left\" w:pos=\"720\"/>X"
       "</w:tabs></w:pPr><w:r><w:t>A1</w:t></w:r></w:p></w:tc>"
       "<w:tc><w:p><w:r><w:t>B1</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
       "A1 B1"},
      // Text outside runs (field codes, a self-closed run) is dropped.
      {"<w:p><w:r><w:instrText>PAGE</w:instrText><w:t/>X<w:t>kept</w:t></w:r></w:p>", "kept"},
      {"<w:p><w:r><w:t xml:space=\"preserve\">a > b</w:t></w:r></w:p>", "a b"},
      // Tag text is read trimmed.
      {"<w:p><w:r><w:t>in< /w:t >out</w:r></w:p\t><w:p><w:r><w:t>next</w:t></w:r></w:p>",
       "in next"},
      {"<w:p><w:r><w:t>fish &amp; chips</w:t></w:r></w:p>", "fish & chips"},
      {"<w:p><w:r><w:t>&amp;lt;b&amp;gt;</w:t></w:r></w:p>", "&lt;b&gt;"},
      {"<w:p><w:r><w:t>&quot;q&quot; &apos;s&apos; &lt;&gt; &#169; &amp</w:t></w:r></w:p>",
       "\"q\" 's' <> &#169; &amp"},
      {"<w:p><w:r><w:t>na\u00EFve \u65E5\u672C</w:t></w:r></w:p>", "na\u00EFve \u65E5\u672C"},
  };
  // In the "a > b" case the stray '>' is dropped and the last tag, still w:t, is applied again, so
  // the run stays open; the two spaces left behind collapse into one.
  for (const auto& c : cases) EXPECT_EQ(docx(c.body), c.expected) << c.body;
  EXPECT_EQ(docx(docx_paragraph({"stored"}), {.compression = testing::DocxCompression::kStore}),
            "stored");
}

TEST_F(ExtractTest, DocxWithoutAReadableDocumentPartGivesNoText) {
  std::string body = docx_paragraph({"secret"});
  EXPECT_FALSE(docx(body, {.part_name = "word/other.xml"}));
  EXPECT_FALSE(docx(body, {.password = "pw"}));
  EXPECT_FALSE(docx("<w:p><w:r><w:t>caf\xE9</w:t></w:r></w:p>"));  // not UTF-8
  // The paragraph end still adds a space, but white space alone counts as no text.
  EXPECT_FALSE(docx("<w:p><w:pPr/></w:p>"));                       // no text at all
  EXPECT_FALSE(text_file("fake.docx", "this is not a zip archive"));

  // Damaged data: the stored part's bytes no longer match their checksum.
  write_docx(dir_ / "doc.docx", docx_document(body),
             {.compression = testing::DocxCompression::kStore});
  // The part is stored uncompressed so that the word can be found literally in the archive.
  std::string bytes = testing::read_file(dir_ / "doc.docx");
  size_t at = bytes.find("secret");
  ASSERT_NE(at, std::string::npos);
  // A same-length ASCII change keeps the ZIP offsets, the sizes and the UTF-8 intact, leaving the
  // checksum as the only thing wrong. libzip compares it at the end of the data, so the failure
  // shows in a late read.
  bytes[at] = 'S';
  write_file(dir_ / "doc.docx", bytes);
  EXPECT_FALSE(extract_text(dir_ / "doc.docx"));
}

TEST_F(ExtractTest, OversizedDocumentPartGivesTheTextOfItsFirstFortyMebibytes) {
  std::string xml = docx_document(docx_paragraph({"Start"}));
  // Filler outside any run up to the limit, cut in the middle of a two-byte character, and
  // bytes past the limit that are not UTF-8: neither may cost the document its text.
  xml.resize(kMaxDocxPartBytes - 1, ' ');
  // The limit falls after the first byte of the two-byte character; drop_cut_sequence removes that
  // byte, or the UTF-8 check would reject the whole part.
  xml += "\u00E9\xFF\xFF";
  write_docx(dir_ / "big.docx", xml);
  // The XML is larger than the file limit, so the archive must compress below it; otherwise the
  // size check would refuse the file before the part is opened.
  ASSERT_LE(std::filesystem::file_size(dir_ / "big.docx"), kMaxExtractFileBytes);
  EXPECT_EQ(extract_text(dir_ / "big.docx"), "Start");
}

TEST_F(ExtractTest, PdfPagesComeOutInOrder) {
  // Line breaks within a page and the breaks between pages both end up as single spaces.
  EXPECT_EQ(pdf({"Page one\nalpha (first)", "Page two\nbeta", "Page three\ngamma"}),
            "Page one alpha (first) Page two beta Page three gamma");
}

TEST_F(ExtractTest, PdfFontsWithCustomEncodingsAreDecoded) {
  EXPECT_EQ(pdf({"Invoice 2025, total 43.20"}, {.font = PdfFont::kDifferences}),
            "Invoice 2025, total 43.20");
  EXPECT_EQ(pdf({"Caf\u00E9 cr\u00E8me \u20AC5",
                 "\u0417\u0434\u0440\u0430\u0432\u0441\u0442"
                 "\u0432\u0443\u0439"},
                {.font = PdfFont::kToUnicode}),
            "Caf\u00E9 cr\u00E8me \u20AC5 \u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443"
            "\u0439");
}

TEST_F(ExtractTest, EncryptedPdfGivesTextOnlyWhenItOpensWithoutAPassword) {
  EXPECT_FALSE(pdf({"locked away"}, {.user_password = "user", .owner_password = "owner"}));
  // Only permissions are protected: any reader opens it, so its text is kept.
  EXPECT_EQ(pdf({"open to read"}, {.owner_password = "owner"}), "open to read");
}

TEST_F(ExtractTest, DamagedOrForeignPdfEndsCleanlyAndQuietly) {
  write_pdf(dir_ / "good.pdf", {"first page text", "second page text"});
  std::string good = testing::read_file(dir_ / "good.pdf");
  std::string flipped = good;
  // Inverts 64 bytes starting a third of the way in; the second bound keeps the loop inside a
  // short file.
  for (size_t i = flipped.size() / 3; i < flipped.size() / 3 + 64 && i < flipped.size(); ++i)
    flipped[i] = static_cast<char>(~flipped[i]);

  struct Case {
    const char* name;
    std::string bytes;
    // False where the reader may still recover some text from the damage: either outcome passes,
    // but any text returned must be valid UTF-8.
    bool must_be_empty;
  } cases[] = {
      {"not a pdf", "plain words, not a PDF at all", true},
      {"header only", "%PDF-1.7\n", true},
      {"truncated", good.substr(0, good.size() / 2), false},
      {"bytes flipped", flipped, false},
      {"page tree loops onto itself",
       "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
       "2 0 obj << /Type /Pages /Kids [2 0 R] /Count 1 >> endobj\n"
       "trailer << /Root 1 0 R >>\n%%EOF\n",
       true},
      {"content stream with a bad filter",
       "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
       "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
       "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >> endobj\n"
       "4 0 obj << /Length 10 /Filter /FlateDecode >> stream\nnot zlib!!\nendstream endobj\n"
       "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n",
       true},
  };
  for (const auto& c : cases) {
    write_file(dir_ / "bad.pdf", c.bytes);
    ::testing::internal::CaptureStderr();
    // Capture starts after the file is written, so only output from the extraction counts. It has
    // to be collected in each round, since GoogleTest allows one stderr capture at a time.
    auto text = extract_text(dir_ / "bad.pdf");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    if (c.must_be_empty) {
      EXPECT_FALSE(text) << c.name;
    } else if (text) {
      EXPECT_TRUE(is_valid_utf8(*text)) << c.name;
    }
  }
}

}  // namespace
}  // namespace vellumark
