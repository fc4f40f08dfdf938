#pragma once
// Where the bridge socket lives: one folder derived from the home folder alone, the same for
// the application, the native-messaging host and the Safari relay.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vellumark::app {

// The longest socket path accepted, in bytes (the capacity of the socket address's path
// field where the product ships; a path of exactly this length is used without a NUL).
inline constexpr std::size_t kMaxSocketPathBytes = 104;

// The signing team's identifier (a build setting shared with the two relays).
std::string_view signing_team_id();
// The application group's folder name: the team identifier, ".app.vellumark.shared".
std::string group_folder_name();

// Linux: home, ".local/share", the group folder, "vellumark.sock".
std::filesystem::path linux_bridge_socket_path(std::string_view home);
// macOS: home, "Library/Group Containers", the group folder, "vellumark.sock".
std::filesystem::path macos_bridge_socket_path(std::string_view home);

// This platform's path from the environment variable HOME; relative when HOME is unset or
// empty (no other home lookup is made, so the relays find the same path).
std::filesystem::path bridge_socket_path();

}  // namespace vellumark::app
