#pragma once
// What the main window does with what it shows: open a remembered event or reveal its
// file, open a link, read and write the clipboard, hide itself, and fetch an event's stored
// thumbnail as a data URL. All immediate; only opening an event changes the memory (it
// counts a find for the day).

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

inline constexpr std::string_view kClipboardEmpty = "The clipboard holds no text.";

Result<void> open_event(AppState& state, const AppHandle& app, std::int64_t id,
                        std::optional<bool> reveal);
// Opens only "https://", "http://" (remembered pages are such) and "mailto:" addresses,
// compared byte for byte; anything else is "blocked".
Result<void> open_url(const AppHandle& app, std::string url);
Result<std::string> read_clipboard(const AppHandle& app);
Result<void> write_clipboard(const AppHandle& app, std::string text);
Result<void> hide_main(const AppHandle& app);
// "data:image/jpeg;base64," and the stored thumbnail; null when it cannot be read.
std::optional<std::string> thumbnail(AppState& state, std::int64_t id);

void add_opening_commands(CommandTable& table);

}  // namespace vellumark::app
