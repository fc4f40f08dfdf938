#pragma once
// Text filters that keep secrets out of the memory.
//
// redact_text blanks card-like numbers, access tokens and password assignments inside any
// text that is stored. sanitize_copied_text decides whether a copied text may be remembered
// at all: copied text is the riskiest input (passwords and keys are copied all the time), so
// short codes, card numbers, known token formats, key blocks, secret assignments and anything
// that looks like a random password or key are refused as a whole. None of these can fail.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/regex.h"

namespace vellumark {

class Store;

struct Redacted {
  std::string text;
  bool changed = false;  // some pattern matched, or the text was withheld
  // A pattern could not be applied, so nothing shows that the text is free of secrets: the
  // whole text counts as secret, `text` is empty and must not be stored.
  bool withheld = false;
};

// Replaces, in this order, card-like runs of 13 to 19 digits with "[number removed]", tokens
// of known kinds with "[token removed]", and "password: value" style assignments with the
// keyword followed by ": [removed]". Long texts are searched in bounded pieces, so a text
// built to exhaust the pattern engine is still searched to its end; should a search give up
// all the same, the text is withheld rather than kept as it was.
Redacted redact_text(std::string_view text);

// One pattern of a redaction and what each of its matches becomes.
struct RedactionRule {
  const Regex* pattern;
  std::function<std::string(const RegexMatch&)> replacement;
};

// The rules applied in order, each to the text the one before left, searched in bounded
// pieces; redact_text is this with its three rules. A rule whose search gives up withholds
// the whole text (and no later rule runs).
Redacted redact_with(std::string_view text, std::span<const RedactionRule> rules);

// The copied text to remember (trimmed, redacted, cut to 10,000 characters), or none when
// it must not be remembered.
std::optional<std::string> sanitize_copied_text(std::string_view text);

// Whether the text contains an ASCII digit.
bool has_digit(std::string_view text);
// Whether the text reads as a web address, a path, a file name or an e-mail address.
bool looks_like_address(std::string_view text);

// Stores text found later for an event (by text recognition or document extraction):
// redacted, its white space collapsed to single spaces, and the event put back in the queue
// of events waiting for an embedding. Text that is empty after collapsing, or withheld by
// the redaction, changes nothing.
// A failure is the store's; the event then keeps its old text. Caller holds the engine lock.
Result<void> set_event_text(Store& store, std::int64_t event_id, std::string_view text);

}  // namespace vellumark
