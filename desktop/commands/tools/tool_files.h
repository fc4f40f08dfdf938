#pragma once
// The files of the offline tools: reading an input, naming a result after its input, and
// saving the result next to it as a new file.
//
// Inputs are only ever read and results only ever created: nothing here replaces, truncates
// or follows a link at a result's name. A result is written whole under a name that nothing
// held at the moment it got that name; a failure leaves neither a part of it nor a
// temporary file behind.
//
// Thread-safe: every call works on its own descriptors, so jobs in the same folder may save
// at the same time (each gets a name of its own).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vellumark::app {

// The largest input a tool reads: inputs are held whole in memory.
inline constexpr std::uint64_t kMaxToolInputBytes = 1ull << 30;

inline constexpr std::string_view kSaveFailedText =
    "The result couldn't be saved next to the original (is the folder read-only?).";

// The last component of a path as text (path_text, so it names the file exactly), or empty
// when the path ends in none (a root, "..").
std::string file_name_or_empty(const std::filesystem::path& path);

// "s" for a count other than 1, "" for 1: the plural of "picture" and "page" in messages.
std::string_view plural_s(std::size_t count);

// The whole content of the regular file at `path` (links followed). Anything else (a
// missing file, no permission, a folder, a named pipe, a device, a file over
// kMaxToolInputBytes) is the text "“name” couldn't be opened." with straight quotes; the
// system's reason is not shown. Never blocks on a pipe or device.
Result<std::string> read_input_file(const std::filesystem::path& path);

// The name of the n-th candidate for a result of `input`: "Stem (label).ext" for n = 1,
// "Stem (label) n.ext" after; the stem is the input's file name without its last
// extension, "file" when the path has no file name.
std::string result_name(const std::filesystem::path& input, std::string_view label,
                        std::string_view extension, unsigned n);

// The folder a result of `input` goes to: the input's parent, the current folder when the
// input has none.
std::filesystem::path result_folder(const std::filesystem::path& input);

// The first candidate path in the input's folder at which nothing is (no file, folder or
// link, dangling or not).
std::filesystem::path output_path_next_to(const std::filesystem::path& input,
                                          std::string_view label, std::string_view extension);

// Writes `bytes` as a new file next to `input` under the first candidate name that is free
// when the file is linked into place (a name taken meanwhile moves on to the next one), and
// returns its path. Any failure is kSaveFailedText.
Result<std::filesystem::path> save_result_file(const std::filesystem::path& input,
                                               std::string_view label, std::string_view extension,
                                               std::string_view bytes);
// The same for a file made of `pieces` one after another, written from where they are
// (a large result kept in parts of its input is not joined in memory first).
Result<std::filesystem::path> save_result_file(const std::filesystem::path& input,
                                               std::string_view label, std::string_view extension,
                                               std::span<const std::string_view> pieces);

// How write_new_file makes the file before it has its name: as an unnamed file of the
// folder, linked in (nothing shows before it is whole, even after a crash), or, where the
// file system has no unnamed files, under a hidden temporary name then renamed without
// replacing.
enum class NewFileMethod { unnamed, hidden_name };

// Writes `bytes` as a new file of the folder `dir` (mode 0666 less the umask) under the
// first of candidate(1), candidate(2), ... that is free at the moment of linking, and
// returns that name. Never replaces or follows anything at a candidate. On failure nothing
// is left in the folder.
Result<std::string> write_new_file(const std::filesystem::path& dir,
                                   const std::function<std::string(unsigned)>& candidate,
                                   std::string_view bytes,
                                   NewFileMethod method = NewFileMethod::unnamed);
// The same for a file made of `pieces` one after another.
Result<std::string> write_new_file(const std::filesystem::path& dir,
                                   const std::function<std::string(unsigned)>& candidate,
                                   std::span<const std::string_view> pieces,
                                   NewFileMethod method = NewFileMethod::unnamed);

}  // namespace vellumark::app
