#pragma once
// Dates that matter later in bills, invoices, policies, warranties and contracts: when to
// pay, when something renews or expires. Found in a document's text, kept in the store's
// file_dates table (one row per source, date and label) and listed from a day on.
//
// extract_due_dates is a pure function and never fails. The store operations run on the
// caller's thread with the store held by the caller (the engine's mutex).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"

namespace vellumark {

class Store;

// One date found in a document.
struct DueDate {
  // The kind ("Due", "Pay by", "Renewal", "Expires", "Valid until", "Warranty ends",
  // "Policy ends", "Last date", "Deadline"), possibly led by the document word ("Invoice
  // due") and followed by " · " and the amount.
  std::string label;
  std::string snippet;  // the document's words around the label and the date
  std::optional<std::string> amount;
  Date date;
};

// One row of the list of coming dates.
struct UpcomingDate {
  std::int64_t id = 0;  // the file_dates row
  std::string label;
  std::string date;  // "%Y-%m-%d", as stored
  std::int64_t days_away = 0;
  std::string name;                 // the file's name, or the page's title
  std::optional<std::string> path;  // for a known file
  std::optional<std::string> url;   // for a date found in a page
  std::optional<std::int64_t> event_id;
  std::string snippet;
  std::optional<std::string> amount;
};

// The JSON sent to the pages: the ten fields in order, absent values as null.
OrderedJson to_json(const UpcomingDate& upcoming);

// Every labelled date of the text ("Payment due: 15/04/2025", "Renews on 5 March 2026")
// with a year from 2000 to 2100, written within 24 bytes after its label, in text order; a
// repeat of the same date under the same label is left out. `document_word` ("Invoice",
// "Contract") leads the labels of the kinds Due, Renewal and Expires. The amount is looked
// for from 60 bytes before the label to 90 bytes after it: an amount right after a total
// label ("Total due: $615.00") is preferred, the one nearest the due label; else the first
// amount there.
std::vector<DueDate> extract_due_dates(std::string_view text,
                                       std::optional<std::string_view> document_word = {});

// Keeps one found date for a source (a file's path); a row with the same source, date and
// label as a kept one is skipped. Fails with the store's failure.
Result<void> save_due_dates(Store& store, std::string_view source_ref, std::int64_t event_id,
                            const DueDate& due);

// The kept dates on or after `day`, nearest first (ties by row id); with a limit, the list
// ends once it holds `limit` of them, counted after each one is added (so 0 gives at most
// one). Dates of known files that no longer exist are left out. Fails when the query
// cannot be prepared or a row cannot be read.
Result<std::vector<UpcomingDate>> upcoming_dates(Store& store, Date day,
                                                 std::optional<std::size_t> limit = {});

}  // namespace vellumark
