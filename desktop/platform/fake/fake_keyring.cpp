/*
 * Keeps secrets in a map keyed by the pair of service and account, behind one mutex, and lets a
 * test make reads and writes fail separately. While an error text is set, the operation returns it
 * before touching the map; passing nullopt brings back normal answers with the stored items
 * intact. item, items and writes bypass these switches, so a test can inspect the contents while
 * failures are on.
 */
#include "desktop/platform/fake/fake_keyring.h"

namespace vellumark::app {

Result<std::optional<std::string>> FakeKeyring::read(std::string_view service,
                                                     std::string_view account) {
  std::lock_guard lock(mutex_);
  if (read_error_) return fail(*read_error_);
  auto it = items_.find({std::string(service), std::string(account)});
  // A missing item is a success that holds nullopt, so callers can tell it from a failed read.
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Result<void> FakeKeyring::write(std::string_view service, std::string_view account,
                                std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (write_error_) return fail(*write_error_);
  items_[{std::string(service), std::string(account)}] = std::string(secret);
  // Counts successful writes, including those that overwrite an item; removals and refused writes
  // do not count.
  ++writes_;
  return {};
}

Result<void> FakeKeyring::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  // Removal obeys the same switch as writing. Otherwise it succeeds even when there is no such
  // item.
  if (write_error_) return fail(*write_error_);
  items_.erase({std::string(service), std::string(account)});
  return {};
}

void FakeKeyring::fail_reads(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  read_error_ = std::move(message);
}

void FakeKeyring::fail_writes(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  write_error_ = std::move(message);
}

std::optional<std::string> FakeKeyring::item(const std::string& service,
                                             const std::string& account) {
  std::lock_guard lock(mutex_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::map<std::pair<std::string, std::string>, std::string> FakeKeyring::items() {
  std::lock_guard lock(mutex_);
  return items_;
}

int FakeKeyring::writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace vellumark::app
