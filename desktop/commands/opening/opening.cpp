#include "desktop/commands/opening/opening.h"

#include "core/base/base64.h"
#include "core/base/regular_file.h"
#include "desktop/commands/quick/quick_open.h"
#include "desktop/platform/clipboard.h"
#include "desktop/platform/opener.h"
#include "desktop/state/windows.h"

namespace vellumark::app {

namespace {

// Thumbnails are JPEGs of at most 720 × 720 pixels; a file far beyond that is not one of
// ours and is not read into a reply.
constexpr std::size_t kThumbnailLimit = 16 * 1024 * 1024;

}  // namespace

Result<void> open_event(AppState& state, const AppHandle& app, std::int64_t id,
                        std::optional<bool> reveal) {
  return open_event_by_id(app, state, id, reveal.value_or(false));
}

Result<void> open_url(const AppHandle& app, std::string url) {
  if (!url.starts_with("https://") && !url.starts_with("http://") && !url.starts_with("mailto:"))
    return fail("blocked");
  return app.platform->opener->open_url(url);
}

Result<std::string> read_clipboard(const AppHandle& app) {
  auto text = app.platform->clipboard->read_text();
  if (!text) return fail(std::string(kClipboardEmpty));
  return std::move(*text);
}

Result<void> write_clipboard(const AppHandle& app, std::string text) {
  return app.platform->clipboard->write_text(text);
}

Result<void> hide_main(const AppHandle& app) {
  hide_main_window(app);
  return {};
}

std::optional<std::string> thumbnail(AppState& state, std::int64_t id) {
  // The path is made from the id alone; the mutex only guards the state it is read from.
  const std::filesystem::path path = [&] {
    auto e = state.engine->lock();
    return thumb_path(state.data_dir, id);
  }();
  auto bytes = read_regular_file(path, kThumbnailLimit);
  if (!bytes) return std::nullopt;
  return "data:image/jpeg;base64," + base64_encode(*bytes);
}

void add_opening_commands(CommandTable& table) {
  table.add(command("open_event", Mode::immediate, &open_event, {"id", "reveal"}));
  table.add(command("open_url", Mode::immediate, &open_url, {"url"}));
  table.add(command("read_clipboard", Mode::immediate, &read_clipboard));
  table.add(command("write_clipboard", Mode::immediate, &write_clipboard, {"text"}));
  table.add(command("hide_main", Mode::immediate, &hide_main));
  table.add(command("thumbnail", Mode::immediate, &thumbnail, {"id"}));
}

}  // namespace vellumark::app
