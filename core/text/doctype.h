#pragma once
// Kinds of document a search can ask for ("my payslips", "prescriptions from last month"),
// and the test of whether one event is of one kind.
//
// The test combines the file classification, the sensitive-content check and fixed word
// patterns; the patterns are compiled once and shared read-only, so any thread may call it.

#include <cstdint>

#include "core/store/event.h"

namespace vellumark {

enum class DocKind : std::uint8_t {
  invoice = 0,        // the file classifies as invoices
  contract = 1,       // the file classifies as contracts
  id_document = 2,    // the text shows a card number or looks like an ID
  prescription = 3,   // at least three different prescription words
  meeting_notes = 4,  // a note-like document with meeting words, or named as notes
  payslip = 5,        // payslip words in the text or the file name
};

// Whether the event is of the kind. Only files, screenshots, downloads, documents and notes
// can be; the first 6000 characters of the extracted text are examined.
bool matches_doc_kind(const Event& event, DocKind kind);

}  // namespace vellumark
