// The real self-update against a local HTTPS server on 127.0.0.1 (openssl s_server, with a
// certificate made for the test) and a signing key pair made for the test: a good update is
// installed behind the "current" link; a bad signature, a downgrade and broken downloads
// are refused and change nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "core/base/json.h"
#include "core/testing/temp_dir.h"
#include "desktop/platform/linux/signed_update.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

using vellumark::testing::read_file;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A signing key of the minisign form, and signatures of files made with it.
struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";

  TestKey() { crypto_sign_keypair(pk, sk); }

  std::string public_file_b64() const {
    std::string line = "Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return b64("untrusted comment: test public key\n" + b64(line) + "\n");
  }

  std::string sign_b64(const std::string& content) const {
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    const std::string sig_s(reinterpret_cast<const char*>(sig), 64);
    const std::string trusted = "timestamp:1760000000\tfile:vellumark.tar";
    const std::string global_input = sig_s + trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), sk);
    const std::string file = "untrusted comment: signature\n" + b64("ED" + key_id + sig_s) +
                             "\ntrusted comment: " + trusted + "\n" +
                             b64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
    return b64(file);
  }
};

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

bool can_connect(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

class SelfUpdateTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path www = tmp.path() / "www";
  fs::path root = tmp.path() / "install";
  TestKey key;
  pid_t server = -1;
  int port = 0;

  void SetUp() override {
    ASSERT_EQ(sodium_init() >= 0, true);
    fs::create_directories(www);
    const std::string cert = (tmp.path() / "cert.pem").string();
    const std::string pkey = (tmp.path() / "key.pem").string();
    const std::string make_cert =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        pkey + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make_cert.c_str()), 0);

    // The package: a tar archive of a program folder.
    const fs::path pkg = tmp.path() / "pkg";
    write_file(pkg / "vellumark", "#!/bin/sh\necho 2.5.0\n");
    fs::permissions(pkg / "vellumark", fs::perms::owner_all);
    write_file(pkg / "share" / "notes.txt", "new version");
    ASSERT_EQ(
        std::system(
            ("tar -C " + pkg.string() + " -cf " + (www / "good.tar").string() + " .").c_str()),
        0);
    const std::string good = read_file(www / "good.tar");
    write_file(www / "broken.tar", good.substr(0, good.size() / 2));

    // An archive that tries to write outside its folder, properly signed.
    write_file(tmp.path() / "evil" / "vellumark", "#!/bin/sh\n");
    fs::permissions(tmp.path() / "evil" / "vellumark", fs::perms::owner_all);
    ASSERT_EQ(
        std::system(
            ("tar -C " + (tmp.path() / "evil").string() + " -cf " + (www / "evil.tar").string() +
             " --transform='s,^\\./vellumark,../../escaped,' ./vellumark ./vellumark 2>/dev/null")
                .c_str()),
        0);

    TestKey other;
    other.key_id = "\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10";
    descriptor("good", "2.5.0", "good.tar", key.sign_b64(good));
    descriptor("badsig", "2.5.0", "good.tar", other.sign_b64(good));
    descriptor("tampered", "2.5.0", "good.tar", key.sign_b64(good + "x"));
    descriptor("downgrade", "2.4.1", "good.tar", key.sign_b64(good));
    descriptor("same", "2.4.2", "good.tar", key.sign_b64(good));
    descriptor("truncated", "2.5.0", "broken.tar", key.sign_b64(good));
    descriptor("missing", "2.5.0", "nowhere.tar", key.sign_b64(good));
    descriptor("escape", "2.5.0", "evil.tar", key.sign_b64(read_file(www / "evil.tar")));
    descriptor("odd-version", "2.5.0/../../x", "good.tar", key.sign_b64(good));

    port = free_port();
    server = fork();
    if (server == 0) {
      if (chdir(www.c_str()) != 0) _exit(1);
      int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept",
             ("127.0.0.1:" + std::to_string(port)).c_str(), "-cert", cert.c_str(), "-key",
             pkey.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 100 && !can_connect(port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(can_connect(port)) << "the test server did not start";
  }

  void TearDown() override {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }

  void descriptor(const std::string& name, const std::string& version, const std::string& file,
                  const std::string& signature) {
    Json d = {{"version", version},
              {"notes", "<b>Faster</b> search"},
              {"platforms",
               {{"linux-x86_64",
                 {{"url", "https://127.0.0.1:" + std::string("PORT") + "/" + file},
                  {"signature", signature}}}}}};
    descriptors[name] = d;
  }

  // Writes the descriptors once the port is known (they name the server's address).
  UpdaterSettings settings(const std::string& name) {
    Json d = descriptors.at(name);
    std::string url = d["platforms"]["linux-x86_64"]["url"];
    url.replace(url.find("PORT"), 4, std::to_string(port));
    d["platforms"]["linux-x86_64"]["url"] = url;
    write_file(www / (name + ".json"), d.dump());
    UpdaterSettings s;
    s.endpoint = "https://127.0.0.1:" + std::to_string(port) + "/" + name + ".json";
    s.pubkey = key.public_file_b64();
    s.current_version = "2.4.2";
    s.install_root = root;
    s.ca_file = tmp.path() / "cert.pem";
    return s;
  }

  // Check, download and install, as the update task does; the first failure's text.
  std::string attempt(const std::string& name) {
    SignedSelfUpdate facility;
    auto updater = facility.build(settings(name));
    if (!updater) return "build: " + to_string(updater.error());
    auto offer = (*updater)->check();
    if (!offer) return "check: " + to_string(offer.error());
    if (!*offer) return "no update";
    auto package = (*updater)->download(**offer);
    if (!package) return "download: " + to_string(package.error());
    auto installed = (*updater)->install(*package);
    if (!installed) return "install: " + to_string(installed.error());
    return "installed";
  }

  std::map<std::string, Json> descriptors;
};

TEST_F(SelfUpdateTest, OnlyAGoodSignedNewerPackageIsInstalled) {
  struct Case {
    std::string name;
    std::string outcome_prefix;
  };
  const Case refused[] = {
      {"badsig", "download: the package was signed with another key"},
      {"tampered", "download: the package's signature does not verify"},
      {"downgrade", "no update"},
      {"same", "no update"},
      {"truncated", "download: the package's signature does not verify"},
      {"missing", "download: "},
      {"escape", "install: "},
      {"odd-version", "check: the update descriptor has no plain version"},
  };
  for (const auto& c : refused) {
    const std::string outcome = attempt(c.name);
    EXPECT_TRUE(outcome.starts_with(c.outcome_prefix)) << c.name << ": " << outcome;
    EXPECT_FALSE(fs::exists(root / "current")) << c.name;
    EXPECT_FALSE(fs::exists(root / "versions" / "2.5.0")) << c.name;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "escaped")) << "nothing written outside the version folder";
  EXPECT_FALSE(fs::exists(root / "escaped"));

  EXPECT_EQ(attempt("good"), "installed");
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / "2.5.0");
  EXPECT_EQ(read_file(root / "current" / "share" / "notes.txt"), "new version");
  EXPECT_EQ(access((root / "current" / "vellumark").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_empty(root / "downloads")) << "the package file is removed after installing";

  SignedSelfUpdate facility;
  auto updater = facility.build(settings("good"));
  ASSERT_TRUE(updater);
  EXPECT_EQ(facility.restart_program(), root / "current" / "vellumark");
  auto offer = (*updater)->check();
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->notes, "<b>Faster</b> search") << "notes stay text, as given";
}

TEST_F(SelfUpdateTest, PlainHttpAndMissingSettingsAreRefused) {
  SignedSelfUpdate facility;
  UpdaterSettings s = settings("good");
  s.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/good.json";
  EXPECT_FALSE(facility.build(s));
  s = settings("good");
  s.pubkey.clear();
  EXPECT_FALSE(facility.build(s));
  // Without the test certificate the server is not trusted.
  s = settings("good");
  s.ca_file.clear();
  auto updater = facility.build(s);
  ASSERT_TRUE(updater);
  EXPECT_FALSE((*updater)->check());
}

}  // namespace
}  // namespace vellumark::app
