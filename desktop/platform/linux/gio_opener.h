#pragma once
// Opening addresses and files with the user's default applications, through GIO.

#include "desktop/platform/opener.h"

namespace vellumark::app {

class GioOpener : public Opener {
 public:
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
};

// Whether a page may have an address opened outside: http, https, mailto and tel only.
bool is_openable_url(std::string_view url);

}  // namespace vellumark::app
