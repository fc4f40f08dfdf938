#pragma once
// Grab chips: the pieces of a picture's recognised text that people most often want to copy
// on their own (an amount, a date, a link, an e-mail address, a phone number, an order or
// booking reference), shown beside the grabbed text.
//
// A card number never becomes a chip: card numbers are blanked before anything else is
// looked for, and a value the copied-text filter would not keep is dropped. Pure; the
// patterns are compiled once on first use and shared read-only, so any thread may call these.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace vellumark {

inline constexpr std::size_t kMaxGrabChips = 14;

struct GrabChip {
  std::string kind;   // "amount", "date", "link", "email", "phone" or "reference"
  std::string value;  // as written in the (card-masked) text, trimmed

  bool operator==(const GrabChip&) const = default;
};

// Appends {kind, value trimmed} unless the trimmed value is empty or already in the list
// (of any kind), or, when `test_secret` is set, the copied-text filter would not keep it.
void push_chip(std::vector<GrabChip>& chips, std::string_view kind, std::string_view value,
               bool test_secret);

// The chips of a text, amounts first, then dates, links, e-mail addresses, phone numbers
// and references, each kind in text order; at most kMaxGrabChips, so the later kinds are
// cut first; no two with the same value.
std::vector<GrabChip> grab_chips(std::string_view text);

// [{"kind": ..., "value": ...}, ...] in the order of the list.
OrderedJson to_json(const std::vector<GrabChip>& chips);

}  // namespace vellumark
