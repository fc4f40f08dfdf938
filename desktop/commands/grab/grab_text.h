#pragma once
// The grab-text tool: the words in a picture (a screenshot the memory holds, or a picture
// file the user picked) as text, as lines with their boxes, and as chips worth copying on
// their own. A screenshot whose words were read when it was captured is answered from the
// stored lines, without reading the picture again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/library/grab.h"
#include "desktop/commands/dispatcher/command.h"
#include "desktop/ocr/ocr_line.h"

namespace vellumark::app {

struct GrabResult {
  std::string text;             // the lines' texts joined with "\n"
  std::vector<GrabChip> chips;  // grab_chips of the text
  std::vector<OcrLine> lines;
};

// {"text", "chips": [{"kind", "value"}], "lines": [{"text", "x", "y", "w", "h"}]}; a box
// value that is not finite is null.
OrderedJson to_json(const GrabResult& result);

// The words of the event's picture when `event_id` is given (then `path` is not looked at),
// else of the picture file at `path`. The event's stored lines serve when they read as a
// non-empty list of lines (a repeated key spoils them); otherwise its screenshot, else its
// file, is read by the recogniser. Rejections: "Choose a picture first.", "That picture
// isn't available any more.", the store's error text, or the recogniser's sentence. Runs on
// a blocking worker; the engine's mutex is held only to read the event. Writes nothing.
Result<GrabResult> grab_text(AppState& state, const AppHandle& app,
                             std::optional<std::int64_t> event_id, std::optional<std::string> path);

void add_grab_text_commands(CommandTable& table);

}  // namespace vellumark::app
