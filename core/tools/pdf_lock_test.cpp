/*
 * Locks small fixture PDFs and checks the result from outside, with the qpdf and pdftotext
 * programs and with qpdf's own parser, so that a mistake shared by lock_pdf and load_pdf would
 * still show. Tests in the fixture class are skipped if either program is absent. The plain tests
 * at the end need neither and cover refused input and the exact password.
 */
#include "core/tools/pdf_lock.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <string>
#include <vector>

#include "core/testing/command.h"
#include "core/testing/pdf_fixtures.h"
#include "core/tools/pdf_document.h"

namespace vellumark {
namespace {

class LockWithChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the tests need no check of their
    // own.
    if (!testing::have_program("qpdf") || !testing::have_program("pdftotext"))
      GTEST_SKIP() << "qpdf or pdftotext is not installed";
  }
};

std::string two_pages() {
  return testing::build_pdf(
      {.pages = {{.text = "Quarterly figures"}, {.text = "Second page"}}, .outline = true});
}

TEST_F(LockWithChecker, LocksWithAes128AndTheSamePasswordForOpeningAndFullAccess) {
  auto locked = lock_pdf(two_pages(), "open sesame");
  ASSERT_TRUE(locked);
  const std::string report = testing::qpdf_show_encryption(*locked, "open sesame");
  EXPECT_NE(report.find("R = 4"), std::string::npos) << report;
  // The one password must be recognised in both roles. If only the user role matched, a reader
  // could treat whoever opens the file as limited by the permissions.
  EXPECT_NE(report.find("Supplied password is user password"), std::string::npos) << report;
  EXPECT_NE(report.find("Supplied password is owner password"), std::string::npos) << report;
  for (const char* method : {"stream encryption method: AESv2", "string encryption method: AESv2"})
    EXPECT_NE(report.find(method), std::string::npos) << report;
  // The report has a line for each permission, so a single refused one would make this text
  // appear.
  EXPECT_EQ(report.find("not allowed"), std::string::npos) << report;
  EXPECT_EQ(testing::qpdf_check(*locked, "open sesame"), 0);
  // This call passes no password, and the failure shows that the file cannot be read without one.
  EXPECT_NE(testing::qpdf_check(*locked), 0) << "opens without the password";
  EXPECT_NE(testing::pdftotext(*locked, "open sesame").find("Quarterly figures"),
            std::string::npos);
  EXPECT_EQ(testing::pdftotext(*locked, "wrong"), "");

  // Our own loader now calls it locked.
  EXPECT_EQ(load_pdf(*locked).error(), ToolError::locked());
}

TEST_F(LockWithChecker, EncryptsTheMetadataToo) {
  auto locked = lock_pdf(two_pages(), "pw");
  ASSERT_TRUE(locked);
  // The file is opened with qpdf directly because load_pdf tries only the empty password.
  QPDF pdf;
  pdf.processMemoryFile("locked.pdf", locked->data(), locked->size(), "pw");
  QPDFObjectHandle encrypt = pdf.getTrailer().getKey("/Encrypt");
  EXPECT_EQ(encrypt.getKey("/V").getIntValue(), 4);
  // The length counts bits, so 128 stands for a key of 16 bytes.
  EXPECT_EQ(encrypt.getKey("/Length").getIntValue(), 128);
  // Streams and strings each name a crypt filter, and both names must lead to the entry under CF,
  // whose method is checked last.
  EXPECT_EQ(encrypt.getKey("/StmF").getName(), "/StdCF");
  EXPECT_EQ(encrypt.getKey("/StrF").getName(), "/StdCF");
  EXPECT_EQ(encrypt.getKey("/CF").getKey("/StdCF").getKey("/CFM").getName(), "/AESV2");
  // EncryptMetadata defaults to true when absent.
  QPDFObjectHandle metadata = encrypt.getKey("/EncryptMetadata");
  EXPECT_TRUE(metadata.isNull() || metadata.getBoolValue());
}

TEST_F(LockWithChecker, KeepsAPasswordOfAccentedLettersOpenable) {
  // The password has 8 letters but 10 bytes in UTF-8, as ä and ö take two each. It is stored as 8
  // bytes, with E4 and F6 for those letters.
  auto locked = lock_pdf(two_pages(), "pässwörd");
  ASSERT_TRUE(locked);
  const std::string report = testing::qpdf_show_encryption(*locked, "pässwörd");
  EXPECT_NE(report.find("Supplied password is user password"), std::string::npos) << report;
  // A viewer hands the password over in the PDF password encoding, one byte a letter here;
  // poppler takes the bytes it is given as they are.
  EXPECT_NE(testing::pdftotext(*locked, "p\xE4ssw\xF6rd").find("Quarterly figures"),
            std::string::npos);
}

TEST_F(LockWithChecker, GivesADocumentWithoutIdOneFromTheDigestOfItsBytes) {
  const std::string input = testing::pdf_without_id("no identifier here");
  // If the fixture already had an ID, lock_pdf would keep it and the digest would never be used.
  ASSERT_EQ(input.find("/ID"), std::string::npos);
  auto locked = lock_pdf(input, "pw");
  ASSERT_TRUE(locked);
  EXPECT_EQ(testing::qpdf_check(*locked, "pw"), 0);
  QPDF pdf;
  pdf.processMemoryFile("locked.pdf", locked->data(), locked->size(), "pw");
  auto crypto = QPDFCryptoProvider::getImpl();
  crypto->SHA2_init(256);
  crypto->SHA2_update(reinterpret_cast<const unsigned char*>(input.data()), input.size());
  crypto->SHA2_finalize();
  // The digest is taken over the unlocked input and has 32 bytes, of which the first 16 form the
  // ID. The ID is not encrypted in the file, so it can be compared directly.
  EXPECT_EQ(pdf.getTrailer().getKey("/ID").getArrayItem(0).getStringValue(),
            crypto->SHA2_digest().substr(0, 16));
  EXPECT_NE(testing::pdftotext(*locked, "pw").find("no identifier here"), std::string::npos);
}

TEST_F(LockWithChecker, RelocksADocumentThatOpensWithTheEmptyPassword) {
  const std::string permissions_only =
      testing::build_pdf({.pages = {{.text = "free to read"}}, .owner_password = "boss"});
  // The input is already encrypted, but it opens with the empty password and is written again with
  // the new one, so the old owner password is not needed.
  auto locked = lock_pdf(permissions_only, "new");
  ASSERT_TRUE(locked);
  EXPECT_NE(testing::qpdf_show_encryption(*locked, "new").find("R = 4"), std::string::npos);
  EXPECT_NE(testing::pdftotext(*locked, "new").find("free to read"), std::string::npos);
}

TEST(LockPdf, RefusesBlankPasswordsLockedAndBrokenInput) {
  const std::string doc = two_pages();
  // The user password is what makes this input refuse to load; with an owner password alone it
  // could be locked again.
  const std::string locked =
      testing::build_pdf({.pages = {{.text = "x"}}, .user_password = "a", .owner_password = "b"});
  struct Case {
    std::string name;
    std::string bytes;
    std::string password;
    ToolError error;
  };
  // The password rows use a good document and the document rows a good password, so each row has
  // one reason to fail. The no-break space shows that blank means more than ASCII white space, and
  // the explicit length of 3 keeps the zero byte in the string.
  const std::vector<Case> cases = {
      {"empty password", doc, "", ToolError::other("Type a password first.")},
      {"spaces only", doc, "   ", ToolError::other("Type a password first.")},
      {"white space of all sorts", doc, " \t\n\u00a0", ToolError::other("Type a password first.")},
      {"already locked", locked, "pw", ToolError::locked()},
      {"not a pdf", "hello", "pw", ToolError::not_pdf()},
      {"zero byte in the password", doc, std::string("a\0b", 3),
       ToolError::other("Couldn't lock the PDF (a password can't hold a zero character).")},
  };
  for (const Case& c : cases) {
    auto result = lock_pdf(c.bytes, c.password);
    ASSERT_FALSE(result) << c.name;
    // Comparing whole errors also tells apart the two refusals of kind Other, which differ only in
    // their message.
    EXPECT_EQ(result.error(), c.error) << c.name << ": " << result.error().into_message();
  }
}

TEST(LockPdf, KeepsThePasswordAsTypedWithoutTrimming) {
  auto locked = lock_pdf(two_pages(), " pad ");
  ASSERT_TRUE(locked);
  // Each attempt gets a fresh QPDF object, so the failed one cannot profit from the one that
  // succeeded.
  QPDF with_spaces;
  EXPECT_NO_THROW(with_spaces.processMemoryFile("l.pdf", locked->data(), locked->size(), " pad "));
  QPDF trimmed;
  EXPECT_ANY_THROW(trimmed.processMemoryFile("l.pdf", locked->data(), locked->size(), "pad"));
}

}  // namespace
}  // namespace vellumark
