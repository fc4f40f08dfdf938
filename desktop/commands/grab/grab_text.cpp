#include "desktop/commands/grab/grab_text.h"

#include "core/base/path_text.h"
#include "core/store/event_reads.h"
#include "desktop/ocr/recognize.h"

namespace vellumark::app {
namespace {

constexpr const char* kChooseFirst = "Choose a picture first.";
constexpr const char* kGone = "That picture isn't available any more.";

Result<std::optional<EventPicture>> read_picture_row(AppState& state, std::int64_t id) {
  auto engine = state.engine->lock();
  return event_picture(engine->store(), id);
}

// The lines recognised at capture, when the metadata holds a non-empty list that reads
// whole. The text is read again strictly: the event's parsed metadata has already dropped
// a repeated key, which must spoil the list instead.
std::optional<std::vector<OcrLine>> stored_lines(const std::optional<std::string>& metadata) {
  if (!metadata) return std::nullopt;
  auto parsed = parse_json_strict(*metadata);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("ocr_lines");
  if (it == parsed->end()) return std::nullopt;
  auto lines = ocr_lines_from_json(*it);
  if (!lines || lines->empty()) return std::nullopt;
  return std::move(*lines);
}

Result<std::vector<OcrLine>> read_words(const AppHandle& app, const std::string& path_text) {
  const TextRecognizer* recognizer = app.platform->text_recognizer;
  if (!recognizer) return fail("The words in that picture couldn't be read (Vision unavailable).");
  // Paths reach the pages as text; the file is the one whose bytes that text stands for.
  auto path = page_path(path_text);
  if (!path) return fail(path.error());
  return read_picture_words(*recognizer, path->native());
}

Result<std::vector<OcrLine>> lines_of_event(AppState& state, const AppHandle& app,
                                            std::int64_t id) {
  auto row = read_picture_row(state, id);
  if (!row) return fail(row.error());
  if (!*row) return fail(kGone);
  if (auto lines = stored_lines((*row)->metadata)) return std::move(*lines);
  const auto set = [](const std::optional<std::string>& p) { return p && !p->empty(); };
  if (set((*row)->screenshot)) return read_words(app, *(*row)->screenshot);
  if (set((*row)->file_path)) return read_words(app, *(*row)->file_path);
  return fail(kGone);
}

}  // namespace

OrderedJson to_json(const GrabResult& result) {
  OrderedJson j;
  j["text"] = result.text;
  j["chips"] = to_json(result.chips);
  j["lines"] = to_json(result.lines);
  return j;
}

Result<GrabResult> grab_text(AppState& state, const AppHandle& app,
                             std::optional<std::int64_t> event_id,
                             std::optional<std::string> path) {
  if (!event_id && !path) return fail(kChooseFirst);
  auto lines = event_id ? lines_of_event(state, app, *event_id) : read_words(app, *path);
  if (!lines) return fail(lines.error());
  GrabResult result;
  result.text = ocr_text(*lines);
  result.chips = grab_chips(result.text);
  result.lines = std::move(*lines);
  return result;
}

void add_grab_text_commands(CommandTable& table) {
  Command grab = command("grab_text", Mode::background, &grab_text, {"eventId", "path"});
  // Reading a picture is the whole of the work: the task runs where blocking is expected.
  grab.on_blocking_pool = true;
  table.add(std::move(grab));
}

}  // namespace vellumark::app
