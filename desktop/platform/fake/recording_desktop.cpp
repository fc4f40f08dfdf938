/*
 * Turns each desktop action into one recorded line and then answers from members the test set;
 * nothing reaches the real desktop. Recording comes before any failure check, so a refused call
 * still leaves its line. Path lists, dialog options, application ids and clipboard text are
 * written as compact JSON, which keeps spaces and line breaks inside them from blurring the line.
 */
#include "desktop/platform/fake/recording_desktop.h"

#include <algorithm>

#include "core/base/json.h"

namespace vellumark::app {
namespace {

std::string paths_json(const std::vector<std::filesystem::path>& paths) {
  Json list = Json::array();
  for (const auto& p : paths) list.push_back(p.string());
  return dump_compact(list);
}

std::string options_json(const FileDialogOptions& o) {
  // The ordered type keeps the keys as inserted, so moving these assignments changes the recorded
  // text of each open and save.
  OrderedJson j;
  j["title"] = o.title;
  j["multiple"] = o.multiple;
  j["folders"] = o.folders;
  j["extensions"] = o.extensions;
  j["filter_name"] = o.filter_name;
  j["suggested_name"] = o.suggested_name;
  return dump_compact(j);
}

}  // namespace

// Shared ending of the opener's simple calls; callers record first.
Result<void> RecordingOpener::answer() {
  if (fail_with) return fail(*fail_with);
  return {};
}

Result<void> RecordingOpener::open_url(std::string_view url) {
  record("open_url " + std::string(url));
  return answer();
}

Result<void> RecordingOpener::open_path(const std::filesystem::path& path) {
  record("open_path " + path.string());
  return answer();
}

Result<void> RecordingOpener::reveal_path(const std::filesystem::path& path) {
  record("reveal_path " + path.string());
  return answer();
}

Result<void> RecordingOpener::open_url_with(std::string_view url,
                                            const std::vector<std::string>& desktop_ids) {
  record("open_url_with " + std::string(url) + " " + dump_compact(Json(desktop_ids)));
  if (fail_with) return fail(*fail_with);
  // One installed id is enough: with "b" installed, the ids "a" and "b" succeed. An empty list
  // fails. The line holds the ids asked for, not which one matched.
  for (const auto& id : desktop_ids)
    if (has_application(id)) return {};
  return fail("none of these applications is installed");
}

bool RecordingOpener::has_application(std::string_view desktop_id) {
  // Ids must match exactly, including case and any suffix.
  return std::find(installed.begin(), installed.end(), desktop_id) != installed.end();
}

std::optional<std::filesystem::path> RecordingOpener::application_entry(std::string_view wm_class) {
  // When a window class is listed twice, the first entry wins.
  for (const auto& [key, path] : entries)
    if (key == wm_class) return path;
  return std::nullopt;
}

Result<void> RecordingOpener::launch_entry(const std::filesystem::path& entry) {
  record("launch_entry " + entry.string());
  return answer();
}

std::optional<std::string> FakeClipboard::read_text() {
  record("read_text");
  std::lock_guard lock(mutex);
  return text;
}

Result<void> FakeClipboard::write_text(std::string_view t) {
  record("write_text " + dump_compact(Json(std::string(t))));
  std::lock_guard lock(mutex);
  // A failed write leaves the earlier text on the clipboard.
  if (fail_write) return fail(*fail_write);
  text = std::string(t);
  return {};
}

std::vector<std::filesystem::path> FakeDialogs::open(const FileDialogOptions& options) {
  record("open " + options_json(options));
  std::lock_guard lock(mutex);
  // The answer is not used up: each later call gets it again until the test changes it.
  return open_answer;
}

std::optional<std::filesystem::path> FakeDialogs::save(const FileDialogOptions& options) {
  record("save " + options_json(options));
  std::lock_guard lock(mutex);
  return save_answer;
}

void FakeDialogs::message(const std::string& title, const std::string& text) {
  record("message " + title + " " + text);
}

Result<void> FakeDragOut::start_drag(std::string_view window_label,
                                     const std::vector<std::filesystem::path>& files,
                                     const std::optional<DragPicture>& picture) {
  std::string line = "start_drag " + std::string(window_label) + " " + paths_json(files);
  // A picture of 64 by 48 adds " picture 64x48"; its content is not recorded.
  if (picture)
    line += " picture " + std::to_string(picture->width) + "x" + std::to_string(picture->height);
  record(std::move(line));
  if (fail_with) return fail(*fail_with);
  return {};
}

void RecordingPanes::open_privacy_settings(std::string_view pane) {
  record("open_privacy_settings " + std::string(pane));
}

}  // namespace vellumark::app
