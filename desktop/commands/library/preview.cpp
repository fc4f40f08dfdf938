/*
 * Checks a path sent by the page, confirms that something is there and hands it to the platform's
 * previewer or opener, whose own result becomes the reply. A path that fails a check never reaches
 * the platform.
 */
#include "desktop/commands/library/preview.h"

#include "core/base/path_text.h"
#include "desktop/commands/library/file_checks.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/previewer.h"

namespace vellumark::app {

Result<void> quick_look_preview(const Facilities& platform, const std::filesystem::path& path) {
  // Tested before the previewer, so a missing file is reported as gone even where no previewer
  // exists.
  if (!can_stat(path)) return fail(std::string(kFileGone));
  if (!platform.previewer) return fail("No previewer is available.");
  return platform.previewer->preview(path);
}

Result<void> preview_file(const AppHandle& app, std::string path) {
  auto file = page_path(path);
  if (!file) return fail(file.error());
  return quick_look_preview(*app.platform, *file);
}

Result<void> lib_open_path(const AppHandle& app, std::string path, std::optional<bool> reveal) {
  auto checked = page_path(path);
  if (!checked) return fail(checked.error());
  const std::filesystem::path& file = *checked;
  if (!can_stat(file)) return fail(std::string(kFileGone));
  Opener& opener = *app.platform->opener;
  // An absent or null reveal opens the file.
  return reveal.value_or(false) ? opener.reveal_path(file) : opener.open_path(file);
}

void add_preview_commands(CommandTable& table) {
  table.add(command("preview_file", Mode::immediate, &preview_file, {"path"}));
  table.add(command("lib_open_path", Mode::immediate, &lib_open_path, {"path", "reveal"}));
}

}  // namespace vellumark::app
