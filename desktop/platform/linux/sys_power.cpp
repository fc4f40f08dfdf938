/*
 * Scans the supply folders under root_ once: an online mains or USB supply settles the answer at
 * once, otherwise a discharging battery decides it.
 */
#include "desktop/platform/linux/sys_power.h"

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// A file that is missing or unreadable gives an empty string, which matches none of the values
// compared below.
std::string first_line(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
    line.pop_back();
  return line;
}

}  // namespace

bool SysPower::on_battery() {
  std::error_code ec;
  bool discharging = false;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    const std::string type = first_line(dir / "type");
    if (type == "Mains" || type == "USB") {
      if (first_line(dir / "online") == "1") return false;
    } else if (type == "Battery") {
      // A peripheral's battery (a mouse, a headset) says nothing about this computer.
      if (first_line(dir / "scope") == "Device") continue;
      // Noted rather than returned, since directory order is unspecified and an online supply may
      // still follow.
      if (first_line(dir / "status") == "Discharging") discharging = true;
    }
  }
  return discharging;
}

}  // namespace vellumark::app
