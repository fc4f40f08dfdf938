#pragma once
// The system's privacy settings panes (accessibility, files and folders). Desktops without
// such panes report the facility as unavailable and change nothing.

#include <string_view>

namespace vellumark::app {

// Thread-safe; never fails to its caller.
class PrivacyPanes {
 public:
  virtual ~PrivacyPanes() = default;
  // Opens the pane named "accessibility" or "files", or the general privacy pane for any
  // other name. Returns at once.
  virtual void open_privacy_settings(std::string_view pane) = 0;
};

}  // namespace vellumark::app
