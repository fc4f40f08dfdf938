/*
 * Chosen at compile time; anything but Apple's systems gives `other`.
 */
#include "desktop/state/event_platform.h"

namespace vellumark::app {

Platform event_platform() {
#ifdef __APPLE__
  return Platform::macos;
#else
  return Platform::other;
#endif
}

}  // namespace vellumark::app
