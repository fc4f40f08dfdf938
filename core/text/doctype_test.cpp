#include "core/text/doctype.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumark {
namespace {

using D = DocKind;
using S = SourceType;

Event doc(S source, std::string path, std::optional<std::string> text = std::nullopt) {
  Event e;
  e.source_type = source;
  if (source == S::screenshot)
    e.screenshot_reference = std::move(path);
  else
    e.file_path = std::move(path);
  e.extracted_text = std::move(text);
  return e;
}

TEST(DocKinds, EachKindByItsTest) {
  const std::string invoice_text = "Tax Invoice\nInvoice No 42\nAmount due 120";
  const std::string statement = "Statement of account\nClosing balance 1,200\nWithdrawal 300";
  struct Case {
    const char* why;
    Event event;
    DocKind kind;
    bool expected;
  } cases[] = {
      {"net pay in the text", doc(S::file, "/d/march.pdf", "Net Pay 50,000"), D::payslip, true},
      {"payslip through the name", doc(S::download, "/d/pay_slip_march.jpg"), D::payslip, true},
      {"underscores read as spaces", doc(S::file, "/d/salary_slip_may.pdf"), D::payslip, true},
      {"no word boundary after payslip", doc(S::file, "/d/payslips.pdf"), D::payslip, false},
      {"three different prescription words",
       doc(S::document, "/d/bill.pdf", "Tab Paracetamol 500 mg, Dose: twice"), D::prescription,
       true},
      {"one word thrice counts once", doc(S::document, "/d/bill.pdf", "Tab tab TAB"),
       D::prescription, false},
      {"named as notes", doc(S::file, "/d/team-notes.txt", ""), D::meeting_notes, true},
      {"pdf is not note-like", doc(S::file, "/d/notes.pdf", "agenda"), D::meeting_notes, false},
      {"meeting words", doc(S::file, "/d/plan.md", "## Action items\n- ship"), D::meeting_notes,
       true},
      {"a note is notes", doc(S::note, "/notes/plan.md", "groceries"), D::meeting_notes, true},
      {"a plain file is not", doc(S::file, "/d/plan.md", "groceries"), D::meeting_notes, false},
      {"scanned passport",
       doc(S::screenshot, "/shots/scan.png", "PASSPORT\nRepublic\nNo. A1234567"), D::id_document,
       true},
      {"card number", doc(S::file, "/d/card.txt", "4111 1111 1111 1111"), D::id_document, true},
      {"bank statement is no ID", doc(S::file, "/d/march.pdf", statement), D::id_document, false},
      {"invoice pdf", doc(S::download, "/d/scan.pdf", invoice_text), D::invoice, true},
      {"screenshots classify as screenshots", doc(S::screenshot, "/shots/shot.png", invoice_text),
       D::invoice, false},
      {"contract", doc(S::file, "/d/lease.docx", "Rental agreement, hereby signed"), D::contract,
       true},
      {"contract is no invoice", doc(S::file, "/d/lease.docx", "Rental agreement, hereby signed"),
       D::invoice, false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_doc_kind(c.event, c.kind), c.expected) << c.why;
}

TEST(DocKinds, OtherSourcesNeverMatch) {
  const std::string text =
      "Tax Invoice Net Pay agreement contract hereby Tab 5 mg dose agenda passport A1234567";
  for (S source : {S::clipboard, S::browser, S::application, S::system}) {
    Event e = doc(source, "/d/notes.md", text);
    for (D kind :
         {D::invoice, D::contract, D::id_document, D::prescription, D::meeting_notes, D::payslip})
      EXPECT_FALSE(matches_doc_kind(e, kind))
          << to_string(source) << " kind " << static_cast<int>(kind);
  }
}

TEST(DocKinds, OnlyTheFirst6000CharactersAreRead) {
  std::string pad;
  for (int i = 0; i < 3000; ++i) pad += "\u00e9 ";  // 6000 characters, 9000 bytes
  EXPECT_FALSE(matches_doc_kind(doc(S::file, "/d/a.pdf", pad + "Net Pay"), D::payslip));
  pad.resize(pad.size() - 20 * 3);
  EXPECT_TRUE(matches_doc_kind(doc(S::file, "/d/a.pdf", pad + "Net Pay"), D::payslip));
}

}  // namespace
}  // namespace vellumark
