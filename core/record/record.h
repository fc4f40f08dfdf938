#pragma once
// Recording one event (Engine::record, core/engine/engine.h, runs it with the settings in force),
// what it gives back, and the privacy gates and cleaning it applies before anything is written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/base/error.h"
#include "core/base/time.h"
#include "core/record/privacy.h"
#include "core/store/event.h"

namespace vellumark {

class Store;

// Follow-up work for the enrich worker on a stored row.
enum class EnrichKind : std::uint8_t {
  PictureText = 1,   // recognise the text in the picture at `path`
  DocumentText = 2,  // extract the text of the document at `path`
};

struct EnrichJob {
  EnrichKind kind;
  std::int64_t event_id;  // the stored row
  std::string path;       // the screenshot reference, or the file path (empty when none)

  bool operator==(const EnrichJob&) const = default;
};

struct RecordOutcome {
  // Not recorded; nothing was written.
  struct Dropped {};
  // Inserted as a new row, or merged into the existing row `id` (the outcome does not say
  // which).
  struct Stored {
    std::int64_t id;
    std::optional<EnrichJob> job;
  };
  std::variant<Dropped, Stored> value;

  bool dropped() const { return std::holds_alternative<Dropped>(value); }
  // The stored row, or null when the event was dropped.
  const Stored* stored() const { return std::get_if<Stored>(&value); }
};

// Windows of the context borrowing and of the three merges, in milliseconds.
inline constexpr std::int64_t kBrowserContextWindowMs = 180'000;
inline constexpr std::int64_t kApplicationMergeWindowMs = 600'000;
inline constexpr std::int64_t kFileMergeWindowMs = 900'000;
inline constexpr std::int64_t kPageMergeWindowMs = 1'800'000;

// Where the clipboard collector keeps copied pictures: artifacts/clipboard in the data folder.
std::filesystem::path clipboard_dir(const std::filesystem::path& data_dir);

// Whether a window title is a private browser window's ("… (Incognito)", "… InPrivate",
// "… — Mozilla Firefox Private Browsing"), compared lower-cased.
bool is_private_window_title(std::string_view title);

// Whether the settings let the event be recorded at all: the master switch, the pause, the
// capture switch of its source, the excluded applications, sites and paths, and the titles
// of private browser windows (of any source).
bool passes_privacy_gates(const PrivacySettings& settings, const Event& event, DateTime now);

// A document whose text extraction stopped the PDF reader (its limits, its deadline, a crash)
// would stop it again: the enrich worker marks the event, and recording gives no further
// text-extraction job for any event of the same file. The mark is the member
// "text_extraction": "stopped" of the event's metadata, which builds that do not know it
// simply carry along. Caller holds the engine's mutex.
Result<void> mark_text_extraction_stopped(Store& store, std::int64_t event_id);

// Cleans what a recorded event keeps, setting its flag bits: the window title of application
// events when titles are off, the text of screenshots in metadata-only mode (bit 4), the URL
// and the URLs kept in its metadata (bit 2), secrets in the title (bit 1) and in the text.
void clean_for_recording(const PrivacySettings& settings, Event& event);

// Records one captured event under `settings`: drops what they exclude, cleans and redacts
// what it keeps, borrows context for screenshots and copies, replaces earlier versions of a
// note, folds a repeat of a recent visit, switch or file change into its row, or inserts a new
// row; and says which follow-up work the enrich worker must do. `now` is the current instant.
// A failure carries the store's message; work done before it stays. Caller holds the engine's
// mutex.
Result<RecordOutcome> record_event(Store& store, const PrivacySettings& settings, Event event,
                                   DateTime now);

}  // namespace vellumark
