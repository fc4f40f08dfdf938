#pragma once
// What the pages may call of the shell's own built-in commands (windows, events, dragging
// out, ...), per calling window: a table fixed when the program is built, from each allowed
// command to the grants that allow it. The application's own commands are not in it: they
// go to the command handler, which answers them itself.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vellumark::app {

// One grant of a command: to pages of the application's own origin only (or any page), in
// the windows with these exact labels.
struct PermissionGrant {
  bool local_pages_only = true;
  std::vector<std::string> windows;

  bool operator==(const PermissionGrant&) const = default;
};

class PagePermissions {
 public:
  // Allows `facility`.`command` by one more grant.
  void allow(std::string_view facility, std::string_view command, PermissionGrant grant);

  // Succeeds when a grant of the command matches the calling window and the page; otherwise
  // fails with "<facility>.<command> not allowed by ACL".
  Result<void> check(std::string_view facility, std::string_view command,
                     std::string_view window_label, bool local_page) const;

  // The grants of one command (empty when it is not allowed at all).
  const std::vector<PermissionGrant>& grants(std::string_view facility,
                                             std::string_view command) const;
  // Every allowed command as "<facility>.<command>", in ascending order.
  std::vector<std::string> allowed() const;
  std::size_t size() const { return allowed_.size(); }

 private:
  std::map<std::string, std::vector<PermissionGrant>, std::less<>> allowed_;
};

}  // namespace vellumark::app
