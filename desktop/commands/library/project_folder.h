#pragma once
// Gathering one project (an activity thread) into a real folder: a new folder under
// Documents/Vellumark named after the project, with copies of its files and its web pages
// in "Links.txt". The project's own files stay where they are; nothing is recorded for
// undo. The engine's mutex is held only to read the thread and its events.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/tidy/names.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// Finds a free form of `name` in `folder` (unique_name_in). Another program may take that
// name before it is used: the makers below then look again, a few times.
using FreeNameFinder =
    std::function<Result<std::string>(const std::filesystem::path& folder, std::string_view name)>;

// Makes a new folder in `parent` (its last component only, with mkdir) under the first free
// form of `name`; none when it could not be made.
std::optional<std::filesystem::path> make_new_folder(
    const std::filesystem::path& parent, const std::string& name,
    const FreeNameFinder& free_name = unique_name_in);

// Copies the regular file `file` into `folder` under a free form of its name, into a new
// file (O_EXCL: never over one); false when nothing was copied, and then nothing is left of
// the copy.
bool copy_into(const std::filesystem::path& file, const std::filesystem::path& folder,
               const FreeNameFinder& free_name = unique_name_in);

// {"folder", "copied", "links"}. Fails with "That project isn't there any more.", "There's
// nothing in that project to put in a folder.", "BIG:{size}" (more than 200 MiB of files
// without `confirmed`), "Couldn't find your Documents folder.", "The folder couldn't be made
// in Documents." or the store's text; once the folder exists it no longer fails. Copies
// only regular files, each into a new file (never over one); a copy that fails leaves
// nothing behind. "links" counts what "Links.txt" holds: 0 when it could not be written.
Result<OrderedJson> lib_make_folder(AppState& state, const AppHandle& app, std::int64_t thread_id,
                                    std::optional<bool> confirmed);

void add_project_folder_command(CommandTable& table);

}  // namespace vellumark::app
