#pragma once
// ToolJob: the work the tools view asks for, one JSON object whose "kind" names the job and
// whose other keys are its fields. Every field is required and typed exactly; keys a job
// does not know are ignored.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/tools/picture.h"
#include "desktop/commands/tools/pdf_page_jobs.h"
#include "desktop/commands/tools/picture_jobs.h"

namespace vellumark::app {

using Paths = std::vector<std::filesystem::path>;

struct MergePdfsJob {
  Paths files;
};
struct PickPagesJob {
  std::filesystem::path file;
  std::string choice;
};
struct RearrangeJob {
  std::filesystem::path file;
  std::vector<PageTurn> order;
};
struct LockPdfJob {
  std::filesystem::path file;
  std::string password;
};
struct SearchableJob {
  std::filesystem::path file;
};
struct ImagesToPdfJob {
  Paths files;
};
struct PdfToImagesJob {
  std::filesystem::path file;
};
struct ShrinkJob {
  Paths files;
  std::uint32_t max_side = 0;
  std::uint8_t quality = 0;
};
struct ConvertJob {
  Paths files;
  PictureKind to = PictureKind::Png;
};
struct BlurJob {
  std::filesystem::path file;
  std::vector<BlurArea> spots;
};
struct StripLocationJob {
  Paths files;
};

using ToolJob =
    std::variant<MergePdfsJob, PickPagesJob, RearrangeJob, LockPdfJob, SearchableJob,
                 ImagesToPdfJob, PdfToImagesJob, ShrinkJob, ConvertJob, BlurJob, StripLocationJob>;

// The job's "kind".
std::string_view tool_job_kind(const ToolJob& job);

// Whether the job's work comes in several units, each reported as it ends: the pages of
// "searchable" and "pdf_to_images", the inputs of the jobs with a list of files.
bool has_units(const ToolJob& job);

// Reads a job. Paths are texts (path_from_text). The failure is the reason, in the JSON
// reader's words: "missing field `files`", "unknown variant `x`, expected one of …",
// "invalid type: string \"a\", expected u32", "invalid value: integer `300`, expected u8",
// "invalid length 3, expected a tuple of size 2".
Result<ToolJob> tool_job_from_json(const Json& value);

}  // namespace vellumark::app
