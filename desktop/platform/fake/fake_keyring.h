#pragma once
// A keyring in memory. A test can make reads or writes fail as a locked or missing keyring
// service would. This is the only place a database key is ever kept outside a real keyring.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/platform/keyring.h"

namespace vellumark::app {

class FakeKeyring : public Keyring {
 public:
  Result<std::optional<std::string>> read(std::string_view service,
                                          std::string_view account) override;
  Result<void> write(std::string_view service, std::string_view account,
                     std::string_view secret) override;
  Result<void> remove(std::string_view service, std::string_view account) override;

  // Test controls and inspection.
  void fail_reads(std::optional<std::string> message);
  void fail_writes(std::optional<std::string> message);
  std::optional<std::string> item(const std::string& service, const std::string& account);
  std::map<std::pair<std::string, std::string>, std::string> items();
  int writes();

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<std::string> read_error_;
  std::optional<std::string> write_error_;
  int writes_ = 0;
};

}  // namespace vellumark::app
