#pragma once
// Acting on a file by its path, without an event behind it: a quick look at it, opening it
// with its default application, or showing it in the file manager. Each first makes sure
// that something is still at the path.

#include <optional>
#include <string>

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// Hands the file (or folder) to the platform's previewer and returns at once. Fails with
// "That file isn't there any more (moved or deleted)." when the path's metadata cannot be
// read, else with the previewer's text. Takes no lock; any thread.
Result<void> quick_look_preview(const Facilities& platform, const std::filesystem::path& path);

Result<void> preview_file(const AppHandle& app, std::string path);
Result<void> lib_open_path(const AppHandle& app, std::string path, std::optional<bool> reveal);

void add_preview_commands(CommandTable& table);

}  // namespace vellumark::app
