/*
 * Turns an executable's path into folders by path arithmetic, then lets one directory check choose
 * between the installed layout and the executable's own folder.
 */
#include "core/base/program_layout.h"

namespace vellumark {

namespace fs = std::filesystem;

ProgramLayout installed_layout(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  return {true, (folder / VELLUMARK_INSTALL_HELPERS_FROM_BIN).lexically_normal(),
          (folder / VELLUMARK_INSTALL_RESOURCES_FROM_BIN).lexically_normal()};
}

ProgramLayout program_layout(const fs::path& executable) {
  ProgramLayout installed = installed_layout(executable);
  // With an error_code, a missing or unreadable folder does not throw; it just counts as not
  // installed.
  std::error_code ec;
  if (fs::is_directory(installed.helpers, ec)) return installed;
  const fs::path folder = executable.parent_path();
  return {false, folder, folder};
}

std::optional<ProgramLayout> running_program_layout() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return std::nullopt;
  return program_layout(exe);
}

}  // namespace vellumark
