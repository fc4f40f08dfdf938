/*
 * Connects the pages' requests to the desktop dialogs, turning chosen paths into texts and a
 * page's data URL into a file. Saving decodes the picture first, then asks for a place, then
 * writes.
 */
#include "desktop/commands/tools/file_dialogs.h"

#include "core/base/base64.h"
#include "core/base/log.h"
#include "core/base/path_text.h"
#include "core/base/private_files.h"

namespace vellumark::app {

FileDialogOptions pick_files_options(std::string_view kind, bool multiple) {
  FileDialogOptions options;
  options.multiple = multiple;
  if (kind == "pdf") {
    options.filter_name = "PDF";
    options.extensions = {"pdf"};
  } else if (kind == "image") {
    options.filter_name = "Pictures";
    options.extensions = {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "heic", "heif"};
  }
  return options;
}

std::vector<std::string> pick_files(Dialogs& dialogs, std::string_view kind, bool multiple) {
  std::vector<std::string> texts;
  for (const auto& path : dialogs.open(pick_files_options(kind, multiple)))
    texts.push_back(path_text(path));
  return texts;
}

// Three outcomes: true for saved, false for cancelled, an error for the rest. A cancel is no
// failure, so the page need not show a message for it.
Result<bool> save_png(Dialogs& dialogs, std::string_view data_url, std::string_view name) {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (!data_url.starts_with(kPrefix)) return fail("That image couldn't be saved.");
  // Decoded before the dialog opens, so the user is not asked for a place for a picture that
  // cannot be written.
  std::optional<std::string> bytes = base64_decode(data_url.substr(kPrefix.size()));
  if (!bytes) return fail("That image couldn't be saved.");
  FileDialogOptions options;
  options.suggested_name = std::string(name);
  options.filter_name = "PNG picture";
  options.extensions = {"png"};
  const std::optional<std::filesystem::path> chosen = dialogs.save(options);
  if (!chosen) return false;
  // On failure the chain of causes is followed to its innermost error, whose message is the one
  // logged.
  if (auto saved = replace_file(*chosen, *bytes); !saved) {
    // The system's reason alone: the path is the user's and stays out of the log.
    const Error* reason = &saved.error();
    while (reason->cause) reason = reason->cause.get();
    logger("vellumark_app::tools")->warn("could not save a picture: {}", reason->message);
    return fail("The image couldn't be saved there.");
  }
  return true;
}

}  // namespace vellumark::app
