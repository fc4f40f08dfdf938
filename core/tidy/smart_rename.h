#pragma once
// Names that say what a document is, for invoices, contracts and screenshots whose own
// names say nothing ("Scan 001.pdf" → "Acme Traders invoice – Mar 2024.pdf").
//
// Everything here is pure apart from reading a file's modification time. The word tables
// and patterns are fixed, built on first use and shared read-only by all threads. Nothing
// fails: a text without the needed words simply gives no proposal.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/time.h"
#include "core/text/classify.h"

namespace vellumark {

// The kind of paper a contract or policy is; the order breaks ties.
enum class DocumentFamily { insurance, rent, employment, nda, loan };

struct FamilyMatch {
  DocumentFamily family;
  std::vector<std::string> phrases;  // the matched phrases, in table order
};

struct NameProposal {
  std::string name;                // already safe (safe_file_name)
  std::vector<std::string> found;  // the words that justify it
  float confidence = 0;
};

// Whether a file-name stem carries no meaning: empty, a generic word with counters and
// copy marks ("document (3)"), a camera or scanner default ("IMG_4821"), a screenshot tool's
// default, a UUID, or a long hash-like run that holds a digit.
bool is_generic_name(std::string_view stem);

// How often `phrase` occurs in `text` as a whole word: byte-exact, with no letter or digit
// (ASCII or Unicode) just before or after; matches never overlap.
std::size_t count_word(std::string_view text, std::string_view phrase);

// The family whose keywords clearly win in a lower-cased text, or none.
std::optional<FamilyMatch> detect_document_family(std::string_view lower);

// The name of a contract or policy ("Rent agreement – 2024.pdf"); none without a family.
// `extension` is "" or "." with the extension. Adds the first three matched phrases, and
// the insurer when one is named, to `found`.
std::optional<std::string> name_for_document(std::string_view text, std::string_view lower,
                                             int year, std::string_view extension,
                                             std::vector<std::string>& found);

// A name for an invoice, contract or screenshot whose current name is generic, from its
// text and dates; none for other categories, meaningful names, empty texts and texts
// without the words a name needs.
std::optional<NameProposal> propose_document_name(FileCategory category,
                                                  const std::filesystem::path& path,
                                                  std::string_view name, std::string_view text);

// "Mar 2024" and "5 Mar".
std::string month_year(Date date);
std::string day_month(Date date);
// The text with its first letter lower-cased.
std::string lowercase_first(std::string_view text);

}  // namespace vellumark
