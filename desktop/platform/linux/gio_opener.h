#pragma once
// Opening addresses and files with other applications through GIO, and showing a file in
// the file manager over D-Bus (org.freedesktop.FileManager1).

#include "desktop/platform/opener.h"

namespace vellumark::app {

class GioOpener : public Opener {
 public:
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal_path(const std::filesystem::path& path) override;
  Result<void> open_url_with(std::string_view url,
                             const std::vector<std::string>& desktop_ids) override;
  Result<void> launch_entry(const std::filesystem::path& entry) override;
  bool has_application(std::string_view desktop_id) override;
  // Reads the entries afresh each time, so an application installed since is found.
  std::optional<std::filesystem::path> application_entry(std::string_view wm_class) override;
};

// Whether a page may have an address opened outside: http, https, mailto and tel only.
bool is_openable_url(std::string_view url);

}  // namespace vellumark::app
