#pragma once
// Sorting files into the library's categories, and two small facts the library pass keeps
// about a file: the host it was downloaded from, and its size and modification time.
//
// classify_file and keyword_score are pure; their word tables are fixed and shared
// read-only. file_stat reads the file system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vellumark {

// Stored as its name in `file_info.category`; the enumerators' order is their code.
enum class FileCategory : std::uint8_t {
  invoices = 0,   // invoices, bills and receipts
  contracts = 1,  // contracts, agreements and forms
  screenshots = 2,
  media = 3,       // photos, videos and audio
  documents = 4,   // other documents
  installers = 5,  // installers and packages
};

std::string_view to_string(FileCategory category);

struct FileClass {
  FileCategory category;
  float confidence;  // 0.5 to 1

  bool operator==(const FileClass&) const = default;
};

// A word or phrase of a keyword table and what one whole-word occurrence of it is worth.
struct Keyword {
  std::string_view word;  // lower case
  std::uint32_t weight;
};

std::span<const Keyword> invoice_keywords();
std::span<const Keyword> contract_keywords();

// The category of a file from its name, its extension (without the dot) and its extracted
// text (may be empty); none when it belongs to no category. `is_screenshot` is set by a
// caller that knows the file to be a screenshot.
std::optional<FileClass> classify_file(std::string_view name, std::string_view ext,
                                       std::string_view text, bool is_screenshot);

// The sum over the table of weight × (whole-word occurrences in `text`, at most 2). A whole
// word has no letter or digit (Unicode Alphabetic or Numeric) just before or after it.
std::uint32_t keyword_score(std::string_view text, std::span<const Keyword> table);

// The host of a URL as the URL parser gives it ("www." kept); none when there is no URL, it
// does not parse, or it has no host.
std::optional<std::string> host_of(std::optional<std::string_view> url);

struct FileStat {
  std::uint64_t size;     // bytes
  std::int64_t modified;  // whole seconds since the Unix epoch
};

// Size and modification time of the file at `path`, following symbolic links; none when the
// metadata cannot be read or the file was modified before the epoch.
std::optional<FileStat> file_stat(const std::filesystem::path& path);

}  // namespace vellumark
