// vm-invoke as the application opens the memory: with its key from the real Secret Service
// (a private D-Bus session with its own gnome-keyring), created on the first call, found
// again on the next, and checked with secret-tool as a user would.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/testing/command.h"
#include "core/testing/temp_dir.h"
#include "desktop/app/config.h"
#include "desktop/app/database_key.h"
#include "desktop/platform/linux/secret_keyring.h"
#include "private_keyring_session_test.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

PrivateKeyringSession session;

using vellumark::testing::run_command;
using vellumark::testing::TempDir;

// The reply line of one call of the real program, without the test key.
std::pair<int, std::string> invoke(const fs::path& data, const std::string& command) {
  auto r = run_command({"env", "-u", "DISPLAY", "-u", "VELLUMARK_TEST_STORE_KEY", VM_INVOKE,
                        data.string(), command});
  std::string last = r.output;
  while (!last.empty() && last.back() == '\n') last.pop_back();
  last = last.substr(last.rfind('\n') + 1);
  return {r.exit_code, last};
}

std::string stored_key() {
  auto r = run_command(
      {"secret-tool", "lookup", "service", std::string(kAppIdentifier), "account", kKeyAccount});
  return r.exit_code == 0 ? r.output : "";
}

TEST(InvokeKeyringSessionTest, TheMemoryIsOpenedWithTheKeyOfTheSecretService) {
  TempDir dir;
  const fs::path data = dir / "memory";
  ASSERT_EQ(stored_key(), "") << "the private keyring is not empty";

  auto [consent_status, consent] = invoke(data, "give_consent");
  ASSERT_EQ(consent_status, 0) << consent;
  EXPECT_EQ(consent, "null");
  const std::string key = stored_key();
  EXPECT_EQ(key.size(), 64u) << key;
  EXPECT_TRUE(fs::exists(data / "memory.sqlite"));

  // A second process finds the same key, so the consent written by the first is there.
  auto [boot_status, boot] = invoke(data, "bootstrap");
  ASSERT_EQ(boot_status, 0) << boot;
  EXPECT_NE(boot.find(R"("consent":true)"), std::string::npos) << boot;
  EXPECT_EQ(stored_key(), key);

  SecretServiceKeyring keyring;
  ASSERT_TRUE(keyring.remove(kAppIdentifier, kKeyAccount));
}

}  // namespace
}  // namespace vellumark::app
