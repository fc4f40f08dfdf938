/*
 * Checks the naming helpers from the bottom up: first the pure text functions, then whole
 * proposals for files in a temporary folder. Most text functions are tested by tables with one
 * input and its expected answer in each row. The proposal tests go through a fixture that creates
 * the file with a known modification time, because that time supplies the date when the text has
 * none. Document texts are passed in as strings and do not come from those files.
 */
#include "core/tidy/smart_rename.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kDash = " \u2013 ";

// 2024-03-05 10:00 UTC.
constexpr std::int64_t kFifthOfMarch = 1'709'632'800;

// Joins the parts with the spaced dash that names use: dashed({"Rent agreement", "2024.pdf"})
// gives "Rent agreement – 2024.pdf". An empty result so far marks the first part, so the first
// part must not be empty, or the dash after it is lost.
std::string dashed(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(kDash)) + p;
  return out;
}

// The false rows guard against rules that match too much. "documentary" and "scanner manual"
// merely begin like generic words, "Screenshot of the plan" has words where a tool would write a
// date, and the alphabet is a long run without a digit.
TEST(GenericNames, TellMeaninglessStemsFromMeaningfulOnes) {
  struct Case {
    std::string stem;
    bool generic;
  } cases[] = {
      {"Scan 001", true},
      {"IMG_4821", true},
      {"Screenshot 2024-03-05 at 10.14.22", true},
      {"document (3)", true},
      {"untitled final", true},
      {"Copy of document (2)", true},
      {"download-copy-v2", true},
      {"PXL_20240305_101422", true},
      {"3f2a9c81-d0b4-4e7a-9c1d-2b3c4d5e6f70", true},
      {"3f2a9c81d0b4e7a6", true},
      {"aB3_xY9-kLmNoPqRsTuVwXyZ", true},
      {"   ", true},
      {"", true},
      {"Lease for flat 4B", false},
      {"deadbeefcafefeed", false},  // hex letters, but no digit
      {"abcdefghijklmnopqrstuvwxyz", false},
      {"Q3 budget", false},
      {"documentary", false},
      {"Screenshot of the plan", false},
      {"scanner manual", false},
      {"Invoice 2024 Acme", false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed stem
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(is_generic_name(c.stem), c.generic) << c.stem;
}

// A boundary check that knew ASCII alone would count the "nda" that touches é or the Arabic-Indic
// digit. These rows need the neighbouring character decoded as a whole, on both sides. An empty
// phrase counts as zero.
TEST(CountWord, CountsWholeWordsWithUnicodeBoundaries) {
  struct Case {
    std::string text, phrase;
    size_t count;
  } cases[] = {
      {"nda signed; nda.", "nda", 2},
      {"agenda nda", "nda", 1},
      {"ndanda", "nda", 0},
      {"caf\xc3\xa9nda nda", "nda", 1},           // é before: a letter
      {"nda\xc3\xa9 nda\xe2\x80\x94", "nda", 1},  // é after counts as a letter, a dash does not
      {"\xd9\xa3nda", "nda", 0},                  // an Arabic-Indic digit
      {"rent agreement, rent agreementx", "rent agreement", 1},
      {"", "nda", 0},
      {"nda", "", 0},
      {"aaaa", "aa", 0},  // matches never overlap and neither counts
  };
  for (const auto& c : cases) EXPECT_EQ(count_word(c.text, c.phrase), c.count) << c.text;
}

TEST(DocumentFamily, ScoresPhrasesWithAHeadBonusAndAClearMargin) {
  // "rent agreement" once near the top: 8 + 16 = 24.
  auto rent = detect_document_family("this rent agreement is made between the parties");
  // ASSERT ends the test on an empty optional, since the next lines dereference it.
  ASSERT_TRUE(rent);
  EXPECT_EQ(rent->family, DocumentFamily::rent);
  EXPECT_EQ(rent->phrases, (std::vector<std::string>{"rent agreement"}));

  // The landlord alone never makes a rent agreement, however often.
  EXPECT_FALSE(detect_document_family("landlord landlord landlord landlord landlord"));
  // The landlord with a tenant does.
  auto pair = detect_document_family("the landlord and the tenant agree");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->family, DocumentFamily::rent);

  // Six hundred letters push what follows out of the head, so each phrase earns its plain weight
  // without the bonus. The space before the first phrase keeps it a whole word.
  std::string filler(600, 'x');
  // Below 10 is no family.
  EXPECT_FALSE(detect_document_family(filler + " nda nda"));     // 4 × 2 = 8
  EXPECT_TRUE(detect_document_family(filler + " nda nda nda"));  // 12
}

TEST(DocumentFamily, ARunnerUpTooCloseMeansNoFamily) {
  const std::string filler(600, 'x');
  // Outside the head: nda "non-disclosure agreement" 9 + "nda" 4 × 2 = 17 plus
  // "confidential information" 3 = 20; loan "borrower" 3 × 3 + "lender" 3 = 12.
  const std::string close = filler +
                            " non-disclosure agreement nda nda confidential information borrower "
                            "borrower borrower lender";
  EXPECT_FALSE(detect_document_family(close));
  // Without the lender the runner-up has 9: 20 ≥ 9 + 4 + 3, so nda wins.
  const std::string clear = filler +
                            " non-disclosure agreement nda nda confidential information borrower "
                            "borrower borrower";
  auto nda = detect_document_family(clear);
  ASSERT_TRUE(nda);
  EXPECT_EQ(nda->family, DocumentFamily::nda);
}

// In the first text the car words outnumber the health word, so the label is "Car". With one of
// each there is no clear winner and the plain "Insurance policy" remains. Phrases enter the found
// list with a capital first letter even though the text is in lower case.
TEST(NameForDocument, LabelsInsuranceByItsClearestCategory) {
  std::vector<std::string> found;
  const std::string car = "insurance policy schedule. car car motor health. policy number 1";
  EXPECT_EQ(name_for_document(car, car, 2024, ".pdf", found),
            dashed({"Car insurance policy", "2024.pdf"}));
  EXPECT_EQ(found,
            (std::vector<std::string>{"Insurance policy", "Policy schedule", "Policy number"}));

  // Names add to the found list instead of replacing it, so it has to be emptied between calls.
  found.clear();
  const std::string tie = "insurance policy schedule. car and health. policy number 1";
  EXPECT_EQ(name_for_document(tie, tie, 2024, ".pdf", found),
            dashed({"Insurance policy", "2024.pdf"}));

  found.clear();
  const std::string text =
      "Acme General Insurance Company Ltd\nInsurance policy schedule\nPrivate car, motor, car";
  // Must stay the same text as above in lower case, because the function takes both forms side by
  // side.
  std::string lower =
      "acme general insurance company ltd\ninsurance policy schedule\nprivate car, motor, car";
  auto named = name_for_document(text, lower, 2023, ".PDF", found);
  ASSERT_TRUE(named);
  // With an insurer in front, "Car" becomes "car", and the extension keeps its upper case.
  EXPECT_EQ(*named, dashed({"Acme car insurance policy", "2023.PDF"}));
  EXPECT_EQ(found.front(), "Acme");
}

// The texts are already in lower case, so one string serves as both arguments. "leave and licence
// agreement" shows that the name comes from the family and not from the phrase that matched.
TEST(NameForDocument, NamesTheOtherFamilies) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"employment agreement between employer and employee",
       dashed({"Employment agreement", "2024.pdf"})},
      {"offer letter. date of joining: monday. employee", dashed({"Offer letter", "2024.pdf"})},
      {"non-disclosure agreement on confidential information", dashed({"NDA", "2024.pdf"})},
      {"loan agreement: the borrower and the lender", dashed({"Loan agreement", "2024.pdf"})},
      {"leave and licence agreement", dashed({"Rent agreement", "2024.pdf"})},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    EXPECT_EQ(name_for_document(c.text, c.text, 2024, ".pdf", found), c.expected) << c.text;
    EXPECT_FALSE(found.empty());
  }
  std::vector<std::string> found;
  EXPECT_EQ(name_for_document("a note", "a note", 2024, ".pdf", found), std::nullopt);
  EXPECT_TRUE(found.empty());
}

TEST(DateForms, WriteMonthsInEnglish) {
  using namespace std::chrono;
  EXPECT_EQ(month_year(2024y / March / 12d), "Mar 2024");
  EXPECT_EQ(day_month(2024y / March / 5d), "5 Mar");
  EXPECT_EQ(day_month(2025y / December / 31d), "31 Dec");
  EXPECT_EQ(lowercase_first("Connection refused"), "connection refused");
  // The literals are split because a hex escape swallows every hex digit that follows, and the "c"
  // of "cole" is one. The pair also shows that lower-casing works on a whole two-byte character,
  // not on its first byte.
  EXPECT_EQ(lowercase_first("\xc3\x89"
                            "cole"),
            "\xc3\xa9"
            "cole");
  EXPECT_EQ(lowercase_first(""), "");
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and file
// names may repeat between tests.
class ProposeTest : public ::testing::Test {
 protected:
  // The content only makes the file exist. The time is set after the write, because writing would
  // move it to the present.
  fs::path file(const std::string& name, std::int64_t mtime = kFifthOfMarch) {
    const fs::path path = dir / name;
    write_file(path, "x");
    testing::set_mtime(path, mtime);
    return path;
  }
  std::optional<NameProposal> propose(FileCategory category, const std::string& name,
                                      const std::string& text) {
    return propose_document_name(category, file(name), name, text);
  }
  TempDir dir;
};

// The found list holds the seller, the document word and the supporting phrase, in that order.
TEST_F(ProposeTest, NamesAnInvoiceBySellerAndMonth) {
  auto p = propose(FileCategory::invoices, "Scan 001.pdf",
                   "TAX INVOICE\nInvoice date: 12 Mar 2024\nFrom: Acme Traders\nTotal amount due: "
                   "1,200");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "Acme Traders invoice" + std::string(kDash) + "Mar 2024.pdf");
  EXPECT_EQ(p->found, (std::vector<std::string>{"Acme Traders", "invoice", "Amount due"}));
  EXPECT_FLOAT_EQ(p->confidence, 0.82f);
}

// Neither of the first two texts has a date, so "Mar 2024" comes from the file's time. The full
// stop after "Blue Kite." does not become part of the seller.
TEST_F(ProposeTest, TheInvoiceWordAndTheSellerFallBack) {
  // "receipt" only when "invoice" is absent.
  auto both =
      propose(FileCategory::invoices, "download.pdf", "Receipt for invoice 7\nSeller: Blue Kite");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->name, "Blue Kite invoice" + std::string(kDash) + "Mar 2024.pdf");
  auto receipt =
      propose(FileCategory::invoices, "download (2).pdf", "Payment receipt\nSold by: Blue Kite.");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->name, "Blue Kite receipt" + std::string(kDash) + "Mar 2024.pdf");

  // A seller line of five words gives way to a company line.
  auto company = propose(FileCategory::invoices, "file.pdf",
                         "Vendor: Many Words In This Name\nNorthwind Traders Ltd\nInvoice 12");
  ASSERT_TRUE(company);
  // The company's "Ltd" helps to recognise the line but is left out of the name.
  EXPECT_EQ(company->found.front(), "Northwind Traders");
  // Without either there is no proposal.
  EXPECT_FALSE(propose(FileCategory::invoices, "file (3).pdf", "invoice total 12"));
}

// The invoices category does not settle the form of the name: a text that reads as a policy gets a
// year instead of a month, and the 0.8 of a contract named by its family.
TEST_F(ProposeTest, AnInsuranceLookingInvoiceIsNamedAsAPolicy) {
  auto p = propose(FileCategory::invoices, "attachment.pdf",
                   "Policy schedule\nInsurance policy\nPolicy number 123\nPrivate car, car, motor");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, dashed({"Car insurance policy", "2024.pdf"}));
  EXPECT_FLOAT_EQ(p->confidence, 0.8f);
  EXPECT_FALSE(p->found.empty()) << "the phrases the name was made from are kept";
}

// A family match gives 0.8, while the bare word "agreement" or "contract" gives 0.7. Three
// landlords without a tenant make no family, so that text is named by its word "agreement".
TEST_F(ProposeTest, NamesAContractByFamilyOrByItsWord) {
  auto rent = propose(FileCategory::contracts, "scan.pdf", "This rent agreement is made");
  ASSERT_TRUE(rent);
  EXPECT_EQ(rent->name, dashed({"Rent agreement", "2024.pdf"}));  // the file's year
  EXPECT_FLOAT_EQ(rent->confidence, 0.8f);

  auto dated = propose(FileCategory::contracts, "scan (2).pdf",
                       "Dated: 3 January 2022\nThis rent agreement is made");
  ASSERT_TRUE(dated);
  EXPECT_EQ(dated->name, dashed({"Rent agreement", "2022.pdf"}));  // the document's own date

  auto landlord = propose(FileCategory::contracts, "document.pdf",
                          "The landlord landlord landlord signs this agreement.");
  ASSERT_TRUE(landlord);
  EXPECT_EQ(landlord->name, dashed({"Agreement", "2024.pdf"}));
  EXPECT_FLOAT_EQ(landlord->confidence, 0.7f);

  auto contract = propose(FileCategory::contracts, "document (2).pdf", "Service contract");
  ASSERT_TRUE(contract);
  EXPECT_EQ(contract->name, dashed({"Contract", "2024.pdf"}));

  // The fallback only reads the first 500 characters.
  EXPECT_FALSE(
      propose(FileCategory::contracts, "document (3).pdf", std::string(600, 'x') + " agreement"));
  EXPECT_FALSE(propose(FileCategory::contracts, "document (4).pdf", "The landlord signs."));
}

// The first text holds both an error and a payment, and the error wins. Its message is lower-cased
// in the name but stays as written in the found list. The date of 2020 in the order text is
// ignored, since screenshots take the file's day.
TEST_F(ProposeTest, NamesScreenshotsByWhatTheyShowOnTheirFileDate) {
  auto error = propose(FileCategory::screenshots, "Screenshot 2024-03-05 at 10.14.22.png",
                       "Error: Connection refused by server\npayment successful");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->name, dashed({"Error", "connection refused by server", "5 Mar.png"}));
  EXPECT_EQ(error->found, (std::vector<std::string>{"Error", "Connection refused by server"}));
  EXPECT_FLOAT_EQ(error->confidence, 0.8f);

  auto payment = propose(FileCategory::screenshots, "IMG_0001.png", "Payment received. Thanks!");
  ASSERT_TRUE(payment);
  EXPECT_EQ(payment->name, dashed({"Screenshot", "payment confirmation", "5 Mar.png"}));
  EXPECT_FLOAT_EQ(payment->confidence, 0.78f);

  auto order =
      propose(FileCategory::screenshots, "IMG_0002.png", "Your order placed. Date: 1 Jan 2020");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->name, dashed({"Screenshot", "order confirmation", "5 Mar.png"}));
  EXPECT_FLOAT_EQ(order->confidence, 0.75f);

  EXPECT_FALSE(propose(FileCategory::screenshots, "IMG_0003.png", "a cat on a sofa"));
}

// Each line breaks one condition and keeps the others: a name that already says something, a text
// of white space alone, and a category that gets no proposals.
TEST_F(ProposeTest, LeavesMeaningfulNamesEmptyTextsAndOtherKindsAlone) {
  EXPECT_FALSE(propose(FileCategory::invoices, "Q3 budget.xlsx", "Invoice\nFrom: Acme Traders"));
  EXPECT_FALSE(propose(FileCategory::invoices, "Scan 002.pdf", "   \n "));
  EXPECT_FALSE(propose(FileCategory::documents, "Scan 003.pdf", "Invoice\nFrom: Acme Traders"));
}

// No file is created here, so there is no time to read and the day is that of 1 January 1970. The
// name to judge is the separate argument, so "missing" in the path does not make it meaningful.
TEST_F(ProposeTest, UnreadableTimesFallBackToTheEpoch) {
  auto p = propose_document_name(FileCategory::screenshots, dir / "missing.png", "IMG_0004.png",
                                 "payment successful");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, dashed({"Screenshot", "payment confirmation", "1 Jan.png"}));
}

// The slash and the colon become single spaces and the question mark disappears, which leaves "AC
// DC Tools".
TEST_F(ProposeTest, TheProposalIsASafeName) {
  auto p = propose(FileCategory::invoices, "Scan 004.pdf", "Invoice\nFrom: AC/DC: Tools?\nTotal");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "AC DC Tools invoice" + std::string(kDash) + "Mar 2024.pdf");
}

TEST_F(ProposeTest, StaysQuickOnHugeAndHostileTexts) {
  // Long runs that the patterns could backtrack over: must still answer (no timing asserted).
  std::string hostile;
  // Each round adds 48 characters, so the text grows to 96,000 characters full of near matches.
  for (int i = 0; i < 2000; ++i) hostile += "Error Error Error Aaaa Bbbb Cccc Ddd Insurance \n";
  EXPECT_TRUE(propose(FileCategory::screenshots, "IMG_0005.png", hostile));
  std::string caps(50'000, 'A');
  auto p = propose(FileCategory::invoices, "Scan 005.pdf", caps + " Ltd");
  ASSERT_TRUE(p);  // the whole run is taken as the seller, then cut to a safe length
  // The size is counted in bytes, extension included.
  EXPECT_LE(p->name.size(), 80u);
}

}  // namespace
}  // namespace vellumark
