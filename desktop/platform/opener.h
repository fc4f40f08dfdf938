#pragma once
// Opening addresses and files with other applications: the user's default ones, a chosen
// one among several, or a desktop entry itself; and showing a file in the file manager.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vellumark::app {

// Thread-safe.
class Opener {
 public:
  virtual ~Opener() = default;
  // Only http, https, mailto and tel addresses are opened; any other scheme is refused.
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  // Shows the file selected in the file manager; where no file manager offers that, opens
  // the folder that holds it.
  virtual Result<void> reveal_path(const std::filesystem::path& path) = 0;
  // Opens the address with the first of the applications (desktop entry ids such as
  // "firefox-esr") that is installed; fails when none is, or when it cannot be started.
  // The address is checked as open_url checks it.
  virtual Result<void> open_url_with(std::string_view url,
                                     const std::vector<std::string>& desktop_ids) = 0;
  // Starts the application of a desktop entry file, without files.
  virtual Result<void> launch_entry(const std::filesystem::path& entry) = 0;
  // Whether the application with this desktop entry id is installed.
  virtual bool has_application(std::string_view desktop_id) = 0;
  // The installed desktop entry of the application whose windows carry the class
  // `wm_class` (the key the memory records applications by); none when no entry names it.
  virtual std::optional<std::filesystem::path> application_entry(std::string_view wm_class) = 0;
};

}  // namespace vellumark::app
