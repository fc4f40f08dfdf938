#pragma once
// Small pictures of files for the library, the grab-text tool and the screenshot card: an
// event's stored thumbnail, else a thumbnail of the picture at a path, made once per path
// and modification time into the cache "artifacts/lib-thumbs" of the data folder and read
// from there afterwards. The cache only grows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

// The cache file's name for a path as the page sent it and the file's modification time
// (whole seconds, 0 when unknown): the first 12 bytes of SHA-256 of "{path}|{mtime}" in
// hexadecimal, then ".jpg".
std::string library_thumb_name(std::string_view path_text, std::int64_t mtime);

// "data:image/jpeg;base64,..." of the bytes; none without bytes.
std::optional<std::string> jpeg_data_url(const std::optional<std::string>& bytes);

// The JPEG bytes of a thumbnail of the picture at `path` (png, jpg, jpeg, gif, bmp, tif,
// tiff, at most 60 MiB, not only in the cloud): its cached thumbnail, made when missing (but
// never once the application is quitting, nor into a data folder that is gone). None when
// there is nothing to show. Fails as library_thumbnail does. Runs on the calling thread (a
// blocking worker); the engine is not used.
Result<std::optional<std::string>> picture_file_thumbnail(AppState& state, const AppHandle& app,
                                                          std::string_view path);

// The data URL of the event's thumbnail when it has one; else, for a picture at `path`
// (png, jpg, jpeg, gif, bmp, tif, tiff, at most 60 MiB, not only in the cloud), of its
// cached thumbnail, made when missing (but never once the application is quitting, nor
// into a data folder that is gone). None when there is nothing to show. Fails with the
// system's text for a path whose metadata cannot be read, and with the thumbnailer's for a
// picture it cannot make one of. Runs on the calling thread (a blocking worker).
Result<std::optional<std::string>> library_thumbnail(AppState& state, const AppHandle& app,
                                                     std::optional<std::int64_t> event_id,
                                                     std::optional<std::string> path);

void add_library_thumb_command(CommandTable& table);

}  // namespace vellumark::app
