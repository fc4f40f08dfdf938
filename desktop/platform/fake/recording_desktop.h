#pragma once
// Recording doubles of the facilities the commands use to act on the desktop: opening
// things, the clipboard, the file dialogs and dragging files out. Each records every call
// (see CallRecorder) and answers what the test set.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/clipboard.h"
#include "desktop/platform/dialogs.h"
#include "desktop/platform/drag_out.h"
#include "desktop/platform/fake/call_recorder.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/privacy_panes.h"

namespace vellumark::app {

// Lines: "open_url <url>", "open_path <path>", "reveal_path <path>",
// "open_url_with <url> <ids as JSON>", "launch_entry <path>".
class RecordingOpener : public Opener, public CallRecorder {
 public:
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal_path(const std::filesystem::path& path) override;
  Result<void> open_url_with(std::string_view url,
                             const std::vector<std::string>& desktop_ids) override;
  Result<void> launch_entry(const std::filesystem::path& entry) override;
  // Queries, not recorded.
  bool has_application(std::string_view desktop_id) override;
  std::optional<std::filesystem::path> application_entry(std::string_view wm_class) override;

  // Set by tests: every call fails with this text (after being recorded).
  std::optional<std::string> fail_with;
  // The desktop ids that are installed: open_url_with fails (after recording the call) when
  // none of its ids is among them.
  std::vector<std::string> installed;
  // The installed entries by the window class they serve (matched exactly).
  std::vector<std::pair<std::string, std::filesystem::path>> entries;

 private:
  Result<void> answer();
};

// Lines: "read_text", "write_text <text as JSON>".
class FakeClipboard : public Clipboard, public CallRecorder {
 public:
  std::optional<std::string> read_text() override;
  Result<void> write_text(std::string_view text) override;

  std::mutex mutex;
  std::optional<std::string> text;  // what the clipboard holds
  std::optional<std::string> fail_write;
};

// Lines: "open <options as JSON>", "save <options as JSON>", "message <title> <text>".
class FakeDialogs : public Dialogs, public CallRecorder {
 public:
  std::vector<std::filesystem::path> open(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> save(const FileDialogOptions& options) override;
  void message(const std::string& title, const std::string& text) override;

  std::mutex mutex;
  std::vector<std::filesystem::path> open_answer;  // empty: the user cancels
  std::optional<std::filesystem::path> save_answer;
};

// Lines: "start_drag <window> <paths as JSON>", followed by " picture <width>x<height>" when
// the drag has a picture.
class FakeDragOut : public DragOut, public CallRecorder {
 public:
  Result<void> start_drag(std::string_view window_label,
                          const std::vector<std::filesystem::path>& files,
                          const std::optional<DragPicture>& picture) override;
  std::optional<std::string> fail_with;
};

// Lines: "open_privacy_settings <pane>".
class RecordingPanes : public PrivacyPanes, public CallRecorder {
 public:
  void open_privacy_settings(std::string_view pane) override;
};

}  // namespace vellumark::app
