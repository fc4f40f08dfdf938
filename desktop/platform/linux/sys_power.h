#pragma once
// Power on Linux, from /sys/class/power_supply: on battery when no mains supply is online
// and a battery is discharging.

#include <filesystem>

#include "desktop/platform/power.h"

namespace vellumark::app {

class SysPower : public PowerSource {
 public:
  explicit SysPower(std::filesystem::path root = "/sys/class/power_supply")
      : root_(std::move(root)) {}
  bool on_battery() override;

 private:
  std::filesystem::path root_;
};

}  // namespace vellumark::app
