#pragma once
// A private X server (Xvfb) for tests that need a real display, and a private D-Bus
// daemon for tests that need a real bus. Each starts its own server process, waits until it
// serves, and ends it when the object is destroyed.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/testing/temp_dir.h"

namespace vellumark::testing {

class Xvfb {
 public:
  // Starts Xvfb on a free display number; throws std::runtime_error when it cannot.
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display name (":N") to put in DISPLAY.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class DbusDaemon {
 public:
  // Starts dbus-daemon with the session configuration on a socket of its own; throws
  // std::runtime_error when it cannot.
  DbusDaemon();
  ~DbusDaemon();
  DbusDaemon(const DbusDaemon&) = delete;
  DbusDaemon& operator=(const DbusDaemon&) = delete;

  // The bus address ("unix:path=...").
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Another program that owns the X11 clipboard (the selection CLIPBOARD) and offers bytes
// under the given targets, run with the helper program that the platform's tests build.
// It gives the clipboard up when another program takes it or when this object ends.
class ClipboardOwner {
 public:
  using Offer = std::pair<std::string, std::string>;  // target, bytes
  // Starts `helper` on the display in DISPLAY and waits until it owns the clipboard; throws
  // std::runtime_error when it cannot.
  ClipboardOwner(const std::string& helper, const std::vector<Offer>& offers);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

 private:
  TempDir files_;
  pid_t pid_ = -1;
};

}  // namespace vellumark::testing
