#pragma once
// The desktop's open and save dialogs as the pages use them: picking PDFs or pictures for
// the tools, and saving a picture a page drew.
//
// Both block the calling worker until the user answers (the dialog runs on the main
// thread); never call them on the main thread.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "desktop/platform/dialogs.h"

namespace vellumark::app {

// The open dialog's options for a kind: "pdf" (the filter "PDF"), "image" (the filter
// "Pictures": png, jpg, jpeg, bmp, tif, tiff, heic, heif), anything else no filter (the
// kind compared exactly).
FileDialogOptions pick_files_options(std::string_view kind, bool multiple);

// The chosen paths as texts, in the dialog's order; empty when cancelled.
std::vector<std::string> pick_files(Dialogs& dialogs, std::string_view kind, bool multiple);

// Saves the PNG of a "data:image/png;base64," data URL where the user says, suggesting
// `name`, with the filter "PNG picture". True when saved, false when cancelled. The file at
// the chosen path is replaced whole or not at all. Rejections: "That image couldn't be
// saved." (not a Base64 PNG data URL; no dialog is shown), "The image couldn't be saved
// there."
Result<bool> save_png(Dialogs& dialogs, std::string_view data_url, std::string_view name);

}  // namespace vellumark::app
