#pragma once
// The copied-text list: the texts the user copied in the last days, newest first, each with
// its kind, and how many copies were left out because they looked like secrets or code.
//
// Only reads, on the caller's thread with the engine's mutex held by the caller; a failure
// is the store's (or a period that reaches outside the calendar).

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

// At most this many entries are listed.
inline constexpr std::int64_t kCopiedTextLimit = 300;

struct CopiedText {
  std::int64_t id = 0;             // the event
  std::int64_t ts_ms = 0;          // when it was copied
  std::string text;                // as stored
  std::optional<std::string> app;  // the application it was copied in
  std::string kind;                // copied_text_kind(text)

  bool operator==(const CopiedText&) const = default;
};

struct CopiedTexts {
  std::vector<CopiedText> items;  // newest first
  // Copies of the period not kept because they looked like secrets or code (the daily
  // counters "lib:clip_skipped:" of the clipboard collector).
  std::int64_t skipped = 0;
};

// "link" for a text that starts with "http://", "https://" or "www."; otherwise "code" for
// a single token (no line feed, no space) of at most 60 characters that holds an ASCII
// digit or one of "_-./@" (an order number, a one-time code, a path, an address); "text"
// for everything else. Looks at the text exactly as stored.
std::string_view copied_text_kind(std::string_view text);

// The copied texts (not pictures) of the last `days` days before `now`, newest first, at
// most kCopiedTextLimit. A search text that is not blank keeps only the texts containing
// it, ignoring ASCII case; "%", "_" and "\" are taken out of it first, so none of them can
// act as a pattern or escape. Fails for a number of days that reaches before year 0.
Result<CopiedTexts> copied_texts(Store& store, std::uint64_t days, std::string_view search,
                                 DateTime now);

// {"id", "ts_ms", "text", "app", "kind"} and {"items", "skipped"}.
OrderedJson to_json(const CopiedText& copied);
OrderedJson to_json(const CopiedTexts& copied);

}  // namespace vellumark
