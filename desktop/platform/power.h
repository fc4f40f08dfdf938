#pragma once
// Whether the computer runs on battery power. The workers ask on every pass and pace
// themselves more slowly on battery.

namespace vellumark::app {

// Thread-safe; never fails: a source that cannot be read counts as mains power.
class PowerSource {
 public:
  virtual ~PowerSource() = default;
  virtual bool on_battery() = 0;
};

}  // namespace vellumark::app
