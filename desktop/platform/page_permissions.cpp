#include "desktop/platform/page_permissions.h"

#include <algorithm>

namespace vellumark::app {
namespace {

std::string key_of(std::string_view facility, std::string_view command) {
  std::string key(facility);
  key += '.';
  key += command;
  return key;
}

}  // namespace

void PagePermissions::allow(std::string_view facility, std::string_view command,
                            PermissionGrant grant) {
  allowed_[key_of(facility, command)].push_back(std::move(grant));
}

Result<void> PagePermissions::check(std::string_view facility, std::string_view command,
                                    std::string_view window_label, bool local_page) const {
  const std::string key = key_of(facility, command);
  if (auto it = allowed_.find(key); it != allowed_.end()) {
    for (const auto& grant : it->second) {
      if (grant.local_pages_only && !local_page) continue;
      if (std::ranges::find(grant.windows, window_label) != grant.windows.end()) return {};
    }
  }
  return fail(key + " not allowed by ACL");
}

const std::vector<PermissionGrant>& PagePermissions::grants(std::string_view facility,
                                                            std::string_view command) const {
  static const std::vector<PermissionGrant> none;
  auto it = allowed_.find(key_of(facility, command));
  return it == allowed_.end() ? none : it->second;
}

std::vector<std::string> PagePermissions::allowed() const {
  std::vector<std::string> out;
  out.reserve(allowed_.size());
  for (const auto& [key, grants] : allowed_) out.push_back(key);
  return out;
}

}  // namespace vellumark::app
