#pragma once
// The CLIPBOARD selection read on a connection of our own to the X server, for sessions
// where GTK's clipboard does not hear other programs' copies: on Wayland, GTK learns of a
// new copy only while one of our windows has the keyboard focus, but the compositor keeps
// XWayland's CLIPBOARD in step with its own, so a watcher on XWayland hears every copy.
//
// The change count moves with every XFixes selection-owner event for CLIPBOARD (a new copy
// by any program, X11 or Wayland). Contents are asked for with ConvertSelection into a
// property of our own window; large ones arrive in INCR steps. Each wait for the owner lasts
// at most the time-out; a content larger than `max_bytes` is given up, so a program that
// never stops sending cannot grow our memory. Thread-safe: one mutex around the connection.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "desktop/platform/pasteboard.h"

namespace vellumark::app {

class XSelectionPasteboard final : public Pasteboard {
 public:
  // The connection is opened to `display` (DISPLAY when empty) at the first call, and again
  // at later calls while there is none; a lost one is opened anew.
  explicit XSelectionPasteboard(std::string display = {},
                                std::chrono::milliseconds timeout = std::chrono::seconds(2),
                                std::size_t max_bytes = std::size_t{256} << 20);
  ~XSelectionPasteboard() override;
  XSelectionPasteboard(const XSelectionPasteboard&) = delete;
  XSelectionPasteboard& operator=(const XSelectionPasteboard&) = delete;

  // Whether the X server answers and has the XFixes extension (opening the connection when
  // there is none yet).
  bool connected();

  std::int64_t change_count() override;
  std::vector<std::string> types() override;
  std::optional<std::vector<std::uint8_t>> data(std::string_view type) override;
  std::optional<std::vector<std::uint8_t>> png() override { return data("image/png"); }
  std::optional<std::vector<std::uint8_t>> tiff() override { return data("image/tiff"); }
  std::optional<std::string> text() override;

  struct Connection;

 private:
  std::string display_;
  std::chrono::milliseconds timeout_;
  std::size_t max_bytes_;
  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  std::int64_t changes_ = 0;

  Connection* connection();  // under mutex_
  std::optional<std::vector<std::uint8_t>> convert(std::string_view target);  // under mutex_
};

}  // namespace vellumark::app
