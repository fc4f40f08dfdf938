#pragma once
// vm-enrich: the slow follow-up work of recorded events, outside the engine's mutex: the
// words and thumbnails of screenshots and copied pictures, and the text of documents.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/text/extract.h"
#include "desktop/state/app_handle.h"
#include "desktop/state/channel.h"

namespace vellumark::app {

// The words recognised in a picture: the event's new text (the lines joined with "\n") and
// the lines with their boxes as the "ocr_lines" JSON array.
struct PictureWords {
  std::string text;
  Json lines = Json::array();
};

// The tools the jobs use; a null tool is one this build lacks (its jobs then log the
// failure and store nothing). make_thumbnail makes no folder: the job makes the
// thumbnail's, below the data folder.
struct EnrichTools {
  std::function<Result<PictureWords>(const std::filesystem::path& picture)> read_words;
  std::function<Result<void>(const std::filesystem::path& picture,
                             const std::filesystem::path& thumbnail)>
      make_thumbnail;
  // A document that stopped the PDF reader (`stopped`) is marked, so that it gets no further
  // extraction job.
  std::function<Extraction(const std::filesystem::path& document)> extract_text;
};

// The pause after every job.
inline constexpr std::chrono::milliseconds kEnrichPause{150};
inline constexpr std::chrono::milliseconds kEnrichPauseOnBattery{1500};
inline constexpr std::chrono::milliseconds kOcrSettle{600};

// Runs each job received (blocking), then pauses. Returns when the channel is closed and
// empty.
void enrich_loop(Receiver<EnrichJob>& jobs, const AppHandle& app, const EnrichTools& tools);
void run_enrich_job(const EnrichJob& job, const AppHandle& app, const EnrichTools& tools);

// Whether a text holds at least two words (runs of characters other than white space).
bool has_two_words(std::string_view text);

}  // namespace vellumark::app
