#pragma once
// `export_memory`: the whole memory (every event but the system's, notes included, and the
// activity threads) as one indented JSON file in Downloads, for the user to keep or read.
//
// The document: {"events": [...], "exported_at": "...", "threads": [...]}, every object's
// members in ascending byte order of their keys, two spaces per level. Events come oldest
// first (up to one day ahead of the clock), threads newest end first (at most 100,000), in
// the order of their ends when the export reached them: each thread there then is written
// once, as it is when its page is read.
//
// The memory is read a page at a time, each page under one short hold of the engine's mutex,
// and written as it is read, so neither the mutex nor the memory of the process grows with
// the memory's size. The file is private (mode 0600) and appears whole or not at all: it is
// written under a hidden temporary name in the same folder and renamed over the earlier
// export of the same name only once complete; a failure removes the temporary file.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "core/base/time.h"
#include "core/store/activity_thread.h"
#include "core/store/event.h"
#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// A page of events is at most this many, read in at most the budget (at least one event).
inline constexpr std::size_t kExportEventPage = 2'000;
inline constexpr std::chrono::milliseconds kExportHoldBudget{20};
inline constexpr std::size_t kExportThreadPage = 50;
inline constexpr std::size_t kExportMaxThreads = 100'000;

// "Vellumark export 2025-03-03 0905.json" for 09:05 local time on 3 March 2025.
std::string export_file_name(DateTime now, std::chrono::seconds offset);

// One event and one thread as the export writes them at `indent` spaces (the object's
// braces at that indent, its members two further in), without a line feed at the end.
void append_export_event(std::string& out, const Event& event, int indent);
void append_export_thread(std::string& out, const ActivityThread& thread, int indent);

// Writes the export of the memory behind `engine` into `folder` at the moment `now` (local
// offset `offset`) and returns the file's path. The failure of a write reads
// "<the system's text> (os error N)". Each hold of the engine's mutex reads events for at
// most `hold_budget` (and at least one event).
Result<std::filesystem::path> write_export(
    GuardedEngine& engine, const std::filesystem::path& folder, DateTime now,
    std::chrono::seconds offset, std::chrono::nanoseconds hold_budget = kExportHoldBudget);

// The folder of the export: the user's Downloads, else the system's temporary folder.
std::filesystem::path export_folder(const AppHandle& app);

Result<std::string> export_memory(AppState& state, const AppHandle& app);

void add_export_command(CommandTable& table);

}  // namespace vellumark::app
