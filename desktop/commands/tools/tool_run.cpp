#include "desktop/commands/tools/tool_run.h"

#include "desktop/commands/tools/pictures_pdf.h"
#include "desktop/commands/tools/searchable_pdf.h"

namespace vellumark::app {
namespace {

struct Runner {
  const ToolContext& context;

  Result<ToolOutcome> operator()(const MergePdfsJob& job) const {
    return merge_pdfs(job.files, context);
  }
  Result<ToolOutcome> operator()(const PickPagesJob& job) const {
    return pick_pages(job.file, job.choice, context);
  }
  Result<ToolOutcome> operator()(const RearrangeJob& job) const {
    return rearrange_pages(job.file, job.order, context);
  }
  Result<ToolOutcome> operator()(const LockPdfJob& job) const {
    return lock_pdf_copy(job.file, job.password, context);
  }
  Result<ToolOutcome> operator()(const SearchableJob& job) const {
    return make_searchable(job.file, context);
  }
  Result<ToolOutcome> operator()(const ImagesToPdfJob& job) const {
    return images_to_pdf(job.files, context);
  }
  Result<ToolOutcome> operator()(const PdfToImagesJob& job) const {
    return pdf_to_images(job.file, context);
  }
  Result<ToolOutcome> operator()(const ShrinkJob& job) const {
    return shrink_pictures(job.files, job.max_side, job.quality, context);
  }
  Result<ToolOutcome> operator()(const ConvertJob& job) const {
    return convert_pictures(job.files, job.to, context);
  }
  Result<ToolOutcome> operator()(const BlurJob& job) const {
    return blur_picture(job.file, job.spots, context);
  }
  Result<ToolOutcome> operator()(const StripLocationJob& job) const {
    return strip_location(job.files, context);
  }
};

}  // namespace

Result<ToolOutcome> run_tool_job(const ToolJob& job, const ToolContext& context) {
  return std::visit(Runner{context}, job);
}

}  // namespace vellumark::app
