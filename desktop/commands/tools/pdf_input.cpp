#include "desktop/commands/tools/pdf_input.h"

#include "core/base/log.h"
#include "core/text/pdf_extraction.h"
#include "desktop/commands/tools/tool_files.h"

namespace vellumark::app {

namespace {
// The trimmed text length from which a page counts as having text.
constexpr std::size_t kTextChars = 20;
}  // namespace

Result<LoadedPdf> read_pdf_input(const std::filesystem::path& path) {
  auto bytes = read_input_file(path);
  if (!bytes) return fail(bytes.error());
  auto pdf = load_pdf(*bytes);
  if (!pdf) return fail(pdf.error().into_message());
  return std::move(*pdf);
}

Result<std::vector<bool>> pages_with_text(std::string_view bytes, std::size_t pages,
                                          const JobControl& control) {
  auto read =
      read_pdf_page_lengths(bytes, kTextChars, page_reading_limits(pages), control.stop_flag());
  if (auto stopped = control.check(); !stopped) return fail(stopped.error());
  if (!read) {
    logger("vellumark_app::tools")
        ->warn("the pages' text could not be looked at: {}", to_string(read.error()));
    return std::vector<bool>(pages, true);
  }
  // A reader that ended by itself told of every page it found (none of a document it could
  // not open, which then has no text to read); one that was stopped left the pages after
  // the last it told of unknown.
  std::vector<bool> with_text(pages, read->stopped);
  for (std::size_t i = 0; i < pages && i < read->lengths.size(); ++i)
    with_text[i] = read->lengths[i] >= kTextChars;
  return with_text;
}

}  // namespace vellumark::app
