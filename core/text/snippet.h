#pragma once
// The passage of an event's text that best shows why it matched a search.
//
// make_snippet looks for the stretch of at most 200 bytes holding the most different query
// words, starts it at a word boundary a little before the first of them, and marks cut ends
// with "…". The snippet is plain text without highlighting. Pure; any thread may call it.

#include <optional>
#include <span>
#include <string>

#include "core/store/event.h"

namespace vellumark {

// The snippet for `event` and the query words as typed; none when the event gets no snippet
// (not a file, screenshot, download, document, clipboard or note event; no text; a short
// copied text without a picture).
std::optional<std::string> make_snippet(const Event& event,
                                        std::span<const std::string> query_words);

}  // namespace vellumark
