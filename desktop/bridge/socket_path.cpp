#include "desktop/bridge/socket_path.h"

#include <cstdlib>
#include <string>

namespace vellumark::app {

std::string_view signing_team_id() {
  return VELLUMARK_SIGNING_TEAM_ID;
}

std::string group_folder_name() {
  return std::string(signing_team_id()) + ".app.vellumark.shared";
}

std::filesystem::path linux_bridge_socket_path(std::string_view home) {
  return std::filesystem::path(home) / ".local/share" / group_folder_name() / "vellumark.sock";
}

std::filesystem::path macos_bridge_socket_path(std::string_view home) {
  return std::filesystem::path(home) / "Library/Group Containers" / group_folder_name() /
         "vellumark.sock";
}

std::filesystem::path bridge_socket_path() {
  const char* home = std::getenv("HOME");
  std::string_view h = home ? home : "";
#ifdef __APPLE__
  return macos_bridge_socket_path(h);
#else
  return linux_bridge_socket_path(h);
#endif
}

}  // namespace vellumark::app
