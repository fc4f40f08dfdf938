/*
 * Connects the pages' tool commands to the functions that do the work. Each handler receives
 * decoded arguments and passes its slow part to call.blocking, except tool_cancel, which only asks
 * the shared state.tool_jobs to stop a job by its id. tool_run registers that id before the job
 * starts, so a cancel can find it. Paths that a job wrote or the user picked go into
 * state.handed_files before the reply is returned.
 */
#include "desktop/commands/tools/tool_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/path_text.h"
#include "desktop/commands/tools/blur_find.h"
#include "desktop/commands/tools/file_dialogs.h"
#include "desktop/commands/tools/pdf_info.h"
#include "desktop/commands/tools/tool_run.h"
#include "desktop/state/events.h"

namespace vellumark::app {
namespace {

// The job runs on a blocking worker. With an id it can be stopped by tool_cancel, and when
// its work comes in units it tells the calling window after each one.
Result<ToolOutcome> tool_run(AppState& state, const Call& call, ToolJob job,
                             std::optional<std::string> job_id) {
  // Declared outside the if-block so that the entry lasts until the job has ended, not just until
  // its control is made.
  std::unique_ptr<RunningJobs::Entry> running;
  ToolContext context{call.app.platform->text_recognizer, ocr_scratch(state.data_dir), {}};
  if (job_id) {
    running = state.tool_jobs->start(*job_id);
    JobControl::Progress progress;
    if (has_units(job)) {
      // App, window and id are copied, so the callback does not depend on the call's own strings.
      progress = [app = call.app, window = std::string(call.window), id = *job_id](
                     std::size_t done, std::size_t total) {
        (void)emit_tool_progress(app, window, id, done, total);
      };
    }
    context.control = JobControl(running->stop(), std::move(progress));
  }
  // The lambda may capture by reference because job and context belong to this frame, which waits
  // here for the outcome.
  auto outcome = call.blocking([&] { return run_tool_job(job, context); });
  // The files it wrote are the page's to show, pictures included (handed_files.h).
  if (outcome) {
    std::vector<std::string> written;
    for (const auto& p : outcome->outputs) written.push_back(path_text(p));
    state.handed_files->add(written);
  }
  return outcome;
}

bool tool_cancel(AppState& state, std::string job_id) {
  return state.tool_jobs->stop(job_id);
}

std::vector<PdfInfo> tool_pdf_info(const Call& call, std::vector<std::string> paths) {
  return call.blocking([&] { return pdf_infos(paths); });
}

Result<SpotsResult> tool_blur_find(AppState& state, const Call& call, std::string path) {
  // A path that is refused never reaches the worker.
  auto file = page_path(path);
  if (!file) return fail(file.error());
  return call.blocking([&] {
    return blur_find(*file, call.app.platform->text_recognizer, ocr_scratch(state.data_dir));
  });
}

std::vector<std::string> pick_files_command(AppState& state, const Call& call, std::string kind,
                                            std::optional<bool> multiple) {
  // A missing or null "multiple" means a single file.
  std::vector<std::string> picked = call.blocking(
      [&] { return pick_files(*call.app.platform->dialogs, kind, multiple.value_or(false)); });
  state.handed_files->add(picked);
  return picked;
}

Result<bool> save_png_command(const Call& call, std::string data_url, std::string name) {
  return call.blocking([&] { return save_png(*call.app.platform->dialogs, data_url, name); });
}

}  // namespace

void add_tool_commands(CommandTable& table) {
  // The names match the handler's parameters after AppState and Call, in the same order.
  table.add(command("tool_run", Mode::background, &tool_run, {"job", "jobId"}));
  table.add(command("tool_cancel", Mode::immediate, &tool_cancel, {"jobId"}));
  table.add(command("tool_pdf_info", Mode::background, &tool_pdf_info, {"paths"}));
  table.add(command("tool_blur_find", Mode::background, &tool_blur_find, {"path"}));
  table.add(command("pick_files", Mode::background, &pick_files_command, {"kind", "multiple"}));
  table.add(command("save_png", Mode::background, &save_png_command, {"dataUrl", "name"}));
}

}  // namespace vellumark::app
