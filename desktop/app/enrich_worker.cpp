#include "desktop/app/enrich_worker.h"

#include "core/base/log.h"
#include "core/base/private_files.h"
#include "core/base/unicode.h"
#include "core/record/deletion.h"
#include "core/record/record.h"
#include "core/record/redact.h"
#include "desktop/app/grab_card.h"
#include "desktop/platform/default_folders.h"
#include "desktop/platform/power.h"
#include "desktop/state/events.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

auto worker_log() {
  return logger("vellumark_app::worker");
}

void run_picture_job(const EnrichJob& job, const AppHandle& app, const EnrichTools& tools) {
  app.platform->sleeper->sleep_for(kOcrSettle);
  const SharedEngine& engine = app.state->engine;
  fs::path data_dir;
  {
    auto e = engine->lock();
    data_dir = e->store().data_dir();
  }
  const fs::path thumb = thumb_path(data_dir, job.event_id);
  if (tools.make_thumbnail) {
    // Only below a data folder that is still there: after an uninstall removed it, a job
    // that was already running must not bring part of it back.
    auto made = create_private_dirs_below(data_dir, thumb.parent_path());
    if (made) made = tools.make_thumbnail(job.path, thumb);
    if (!made) worker_log()->warn("thumbnail failed: {}", to_string(made.error()));
  } else {
    worker_log()->warn("thumbnail failed: no picture tools in this build");
  }
  if (!tools.read_words) {
    worker_log()->warn("OCR failed: no text recognition in this build");
    return;
  }
  auto words = tools.read_words(job.path);
  if (!words) {
    worker_log()->warn("OCR failed: {}", to_string(words.error()));
    return;
  }
  bool card;
  {
    auto e = engine->lock();
    (void)set_event_text(e->store(), job.event_id, words->text);
    (void)merge_event_metadata(e->store(), job.event_id, Json{{"ocr_lines", words->lines}});
    const PrivacySettings& s = e->settings();
    const DateTime now = app.platform->clock->now_utc();
    card = s.grab_card && s.memory_on && (!s.paused_until || now >= *s.paused_until);
  }
  // The file's words are known now: the library reads them without waiting out its rest.
  note_new_files(*app.state->library_wake, *app.platform->clock, *app.platform->sleeper);
  (void)emit_memory_updated(app, job.event_id);
  if (card && has_two_words(words->text)) show_grab_card(app, job.event_id);
}

void run_document_job(const EnrichJob& job, const AppHandle& app, const EnrichTools& tools) {
  if (app.platform->folders && app.platform->folders->is_cloud_only(job.path)) return;
  if (job.path.empty() || !tools.extract_text) return;
  Extraction found = tools.extract_text(job.path);
  if (found.stopped) {
    worker_log()->warn("text extraction stopped: the document exceeded the reader's limits");
    auto e = app.state->engine->lock();
    if (auto marked = mark_text_extraction_stopped(e->store(), job.event_id); !marked)
      worker_log()->warn("could not mark the document: {}", to_string(marked.error()));
    return;
  }
  if (!found.text) return;
  {
    auto e = app.state->engine->lock();
    (void)set_event_text(e->store(), job.event_id, *found.text);
  }
  // The document's text (its due dates, its kind) is for the library to read now.
  note_new_files(*app.state->library_wake, *app.platform->clock, *app.platform->sleeper);
}

}  // namespace

bool has_two_words(std::string_view text) {
  return split_white_space(text).size() >= 2;
}

void run_enrich_job(const EnrichJob& job, const AppHandle& app, const EnrichTools& tools) {
  switch (job.kind) {
    case EnrichKind::PictureText:
      run_picture_job(job, app, tools);
      break;
    case EnrichKind::DocumentText:
      run_document_job(job, app, tools);
      break;
  }
}

void enrich_loop(Receiver<EnrichJob>& jobs, const AppHandle& app, const EnrichTools& tools) {
  while (auto job = jobs.recv()) {
    // On quit the jobs still queued are left: each may take seconds, and the stop has a
    // deadline.
    if (app.state->quitting->load()) return;
    run_enrich_job(*job, app, tools);
    const bool battery = app.platform->power && app.platform->power->on_battery();
    app.platform->sleeper->sleep_for(battery ? kEnrichPauseOnBattery : kEnrichPause);
  }
}

}  // namespace vellumark::app
