#pragma once
// Opening addresses and files with the user's default applications.

#include <filesystem>
#include <string_view>

#include "core/base/error.h"

namespace vellumark::app {

// Thread-safe.
class Opener {
 public:
  virtual ~Opener() = default;
  // Only http, https, mailto and tel addresses are opened; any other scheme is refused.
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
};

}  // namespace vellumark::app
