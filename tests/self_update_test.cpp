// The real self-update against a local HTTPS server on 127.0.0.1 (openssl s_server, with a
// certificate made for the test; it announces no length) and a signing key pair made for
// the test: a good update is installed behind the "current" link; a bad signature, a
// downgrade, a genuine package offered as another version, an oversized download, links out
// of the package and broken downloads are refused and change nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "core/base/json.h"
#include "core/testing/eventually.h"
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
  // The computed size counts the closing NUL that sodium writes: 3 input bytes need a buffer of 5.
  // Cutting at the NUL leaves the 4 characters, so no zero byte gets into the texts joined from
  // them.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A signing key of the minisign form, and signatures of files made with it.
struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Eight bytes, none of them zero, so building the string from the literal keeps them all. The
  // same id goes into the public key and into each signature made with this key.
  std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";

  TestKey() { crypto_sign_keypair(pk, sk); }

  // Two layers of base64: the inner one covers 2 + 8 + 32 = 42 bytes (algorithm, key id, key) and
  // gives 56 characters; the outer one covers the whole two-line file, which is the form
  // settings() passes as pubkey.
  std::string public_file_b64() const {
    std::string line = "Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return b64("untrusted comment: test public key\n" + b64(line) + "\n");
  }

  std::string sign_b64(const std::string& content, const std::string& trusted) const {
    unsigned char digest[64];
    // The content is hashed first and the signature is made over the 64-byte BLAKE2b digest, not
    // over the content itself.
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    const std::string sig_s(reinterpret_cast<const char*>(sig), 64);
    // The second signature covers the 64 raw bytes of the first, then the comment without its
    // "trusted comment: " label. That ties the comment to this one signature: changing either
    // breaks it.
    const std::string global_input = sig_s + trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), sk);
    // "ED" marks a signature over a hash, while the public key keeps "Ed" in both cases; the
    // difference in case is part of the format.
    const std::string file = "untrusted comment: signature\n" + b64("ED" + key_id + sig_s) +
                             "\ntrusted comment: " + trusted + "\n" +
                             b64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
    return b64(file);
  }
};

// The trusted comment a release signs: its time, the package's file name and its version.
std::string names(const std::string& file, const std::string& version) {
  // The fields are parted by tabs. The refusals expected below quote the file and version given
  // here, as in "the signature names old.tar 1.0.0".
  return "timestamp:1760000000\tfile:" + file + "\tversion:" + version;
}

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the kernel picks an unused one, and getsockname reads it back.
  // The socket is closed again to let the server bind that number.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Tells only that something accepts TCP connections on the port; no TLS is spoken. The socket is
// closed on failure too, as SetUp may call this many times.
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

// Every test gets its own folder, key pair and server. SetUp packs and signs the archives and
// fills `descriptors`; settings() writes one of them where the server finds it, and attempt() runs
// the updater on it. `tmp` must stay declared before `www` and `root`, which are built from it.
class SelfUpdateTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path www = tmp.path() / "www";
  fs::path root = tmp.path() / "install";
  TestKey key;
  pid_t server = -1;
  int port = 0;

  void SetUp() override {
    // sodium_init gives 0 the first time and 1 when the library is already set up, as in the
    // second test of a process; only a negative value is a failure.
    ASSERT_EQ(sodium_init() >= 0, true);
    fs::create_directories(www);
    const std::string cert = (tmp.path() / "cert.pem").string();
    const std::string pkey = (tmp.path() / "key.pem").string();
    // The certificate signs itself, so the same file serves as the client's CA file. The client
    // connects to a bare address, hence the IP entry in subjectAltName; -nodes leaves the key
    // without a passphrase, for which the server would otherwise ask.
    const std::string make_cert =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        pkey + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make_cert.c_str()), 0);

    // The package: a tar archive of a program folder with its version, and a link inside.
    const fs::path pkg = program_folder("pkg", "2.5.0");
    // The target is relative to `share` and so stays inside the package. The first test reads the
    // notes through this link after installing.
    fs::create_symlink("notes.txt", pkg / "share" / "readme");
    const std::string good = pack(pkg, "good.tar");
    write_file(www / "broken.tar", good.substr(0, good.size() / 2));
    // The same bytes under another name: the signature still fits the content, and only the file
    // name in its trusted comment differs.
    fs::copy_file(www / "good.tar", www / "copy.tar");
    const std::string old = pack(program_folder("old", "1.0.0"), "old.tar");
    const std::string mislabelled = pack(program_folder("mislabelled", "1.0.0"), "mislabelled.tar");
    const fs::path large = program_folder("large", "2.5.0");
    // 3 << 20 is 3145728 bytes, well over the limit of 1048576 that the "big" case sets.
    write_file(large / "share" / "data.bin", std::string(3 << 20, 'd'));
    const std::string big = pack(large, "big.tar");
    const fs::path absolute = program_folder("absolute", "2.5.0");
    // The program has to go first, since create_symlink fails on a path that exists.
    fs::remove(absolute / "vellumark");
    fs::create_symlink("/bin/sh", absolute / "vellumark");
    const std::string absolute_link = pack(absolute, "absolute.tar");
    const fs::path climbing = program_folder("climbing", "2.5.0");
    // Seen from versions/2.5.0/share, the three steps up reach 2.5.0, versions and the install
    // root, so the link would name "elsewhere" in the root, outside the version's folder.
    fs::create_symlink("../../../elsewhere", climbing / "share" / "data");
    const std::string climbing_link = pack(climbing, "climbing.tar");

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
    // Each TestKey starts with the same id. Without a different one here, "badsig" would carry the
    // id of `key` and no longer be recognisable as signed with another key by its id.
    other.key_id = "\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10";
    const std::string signed_good = key.sign_b64(good, names("good.tar", "2.5.0"));
    descriptor("good", "2.5.0", "good.tar", signed_good);
    descriptor("badsig", "2.5.0", "good.tar", other.sign_b64(good, names("good.tar", "2.5.0")));
    // Signed with the right key but over one byte more than is served, so the key id matches and
    // the signature itself does not.
    descriptor("tampered", "2.5.0", "good.tar",
               key.sign_b64(good + "x", names("good.tar", "2.5.0")));
    descriptor("downgrade", "2.4.1", "good.tar", signed_good);
    descriptor("same", "2.4.2", "good.tar", signed_good);
    descriptor("truncated", "2.5.0", "broken.tar", signed_good);
    descriptor("missing", "2.5.0", "nowhere.tar", signed_good);
    // The signature is made from the archive's real bytes, so the download passes and the refusal
    // has to come from the unpacking.
    descriptor("escape", "2.5.0", "evil.tar",
               key.sign_b64(read_file(www / "evil.tar"), names("evil.tar", "2.5.0")));
    // Used as a folder name, versions/2.5.0/../../x would be "x" in the install root, outside
    // `versions`.
    descriptor("odd-version", "2.5.0/../../x", "good.tar", signed_good);
    // The genuine old package, with its genuine signature, offered as a new version.
    descriptor("relabelled", "9.9.9", "old.tar", key.sign_b64(old, names("old.tar", "1.0.0")));
    // A signature for another file of the same version.
    descriptor("renamed", "2.5.0", "copy.tar", signed_good);
    // A trusted comment that names no version.
    descriptor("unversioned", "2.5.0", "good.tar",
               key.sign_b64(good, "timestamp:1760000000\tfile:good.tar"));
    // Signed as 2.5.0, but the package says it is 1.0.0.
    descriptor("mislabelled", "2.5.0", "mislabelled.tar",
               key.sign_b64(mislabelled, names("mislabelled.tar", "2.5.0")));
    // Correctly signed, so that the size limit alone can refuse it.
    descriptor("big", "2.5.0", "big.tar", key.sign_b64(big, names("big.tar", "2.5.0")));
    descriptor("absolute-link", "2.5.0", "absolute.tar",
               key.sign_b64(absolute_link, names("absolute.tar", "2.5.0")));
    descriptor("climbing-link", "2.5.0", "climbing.tar",
               key.sign_b64(climbing_link, names("climbing.tar", "2.5.0")));

    // Chosen before the fork, so that parent and child both know it.
    port = free_port();
    server = fork();
    if (server == 0) {
      // The server looks up requested files in its working directory. The child leaves with _exit
      // so that it does not run the parent's exit handlers or flush its copied buffers.
      if (chdir(www.c_str()) != 0) _exit(1);
      int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept",
             ("127.0.0.1:" + std::to_string(port)).c_str(), "-cert", cert.c_str(), "-key",
             pkey.c_str(), nullptr);
      _exit(127);
    }
    // Until the server listens, connections are refused, and a test that began at once would fail
    // for that reason.
    ASSERT_TRUE(vellumark::testing::eventually([&] { return can_connect(port); }))
        << "the test server did not start";
  }

  void TearDown() override {
    // The check matters: TearDown also runs after a failed SetUp, when `server` may still be -1,
    // and kill(-1) would signal every process this user may signal.
    if (server > 0) {
      kill(server, SIGTERM);
      // Waiting reaps the child and makes sure the server is gone before `tmp` is destroyed with
      // the fixture.
      waitpid(server, nullptr, 0);
    }
  }

  // A program folder of the given version under the test's folder.
  fs::path program_folder(const std::string& name, const std::string& version) {
    const fs::path dir = tmp.path() / name;
    write_file(dir / "vellumark", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(dir / "vellumark", fs::perms::owner_all);
    write_file(dir / "VERSION", version + "\n");
    write_file(dir / "share" / "notes.txt", "version " + version);
    return dir;
  }

  // Packs a folder as the server's file `file`; its bytes.
  std::string pack(const fs::path& dir, const std::string& file) {
    // With -C and "." the members are named from the folder itself, such as ./vellumark, with no
    // outer folder in the archive.
    const std::string command = "tar -C " + dir.string() + " -cf " + (www / file).string() + " .";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(www / file);
  }

  void descriptor(const std::string& name, const std::string& version, const std::string& file,
                  const std::string& signature) {
    Json d = {{"version", version},
              {"notes", "<b>Faster</b> search"},
              {"platforms",
               {{"linux-x86_64",
                 {{"url", "https://127.0.0.1:" + std::string("PORT") + "/" + file},
                  {"signature", signature}}}}}};
    // The URL keeps the word PORT, because SetUp calls this before a port is chosen; settings()
    // puts the number in.
    descriptors[name] = d;
  }

  // Writes the descriptors once the port is known (they name the server's address).
  UpdaterSettings settings(const std::string& name) {
    // A copy is changed, so the stored descriptor keeps its PORT and settings() can be called
    // again for the same name. An unknown name throws.
    Json d = descriptors.at(name);
    std::string url = d["platforms"]["linux-x86_64"]["url"];
    url.replace(url.find("PORT"), 4, std::to_string(port));
    d["platforms"]["linux-x86_64"]["url"] = url;
    write_file(www / (name + ".json"), d.dump());
    UpdaterSettings s;
    s.endpoint = "https://127.0.0.1:" + std::to_string(port) + "/" + name + ".json";
    s.pubkey = key.public_file_b64();
    // The version the offers are measured against: 2.4.1 and 2.4.2 bring no update, 2.5.0 and
    // 9.9.9 are newer.
    s.current_version = "2.4.2";
    s.install_root = root;
    s.ca_file = tmp.path() / "cert.pem";
    return s;
  }

  // Check, download and install, as the update task does; the first failure's text.
  std::string attempt(const std::string& name, std::uint64_t max_package_bytes = 512ULL << 20) {
    // A new facility each time, so only what lies on disk carries over between attempts. The word
    // before the colon names the step that failed, which lets a case require, say, that a bad
    // signature is caught at the download and not later.
    SignedSelfUpdate facility;
    UpdaterSettings s = settings(name);
    s.max_package_bytes = max_package_bytes;
    auto updater = facility.build(s);
    if (!updater) return "build: " + to_string(updater.error());
    auto offer = (*updater)->check();
    if (!offer) return "check: " + to_string(offer.error());
    // Two levels: an empty result is an error, while a result holding an empty offer means that
    // the check worked and found nothing newer.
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
    std::uint64_t max_package_bytes = 512ULL << 20;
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
      {"relabelled", "download: the signature names old.tar 1.0.0, not old.tar 9.9.9"},
      {"renamed", "download: the signature names good.tar 2.5.0, not copy.tar 2.5.0"},
      {"unversioned", "download: the signature names good.tar (no version), not good.tar 2.5.0"},
      {"mislabelled", "install: the package is version 1.0.0, not 2.5.0"},
      // The server announces no length: the download is stopped as the bytes pass the limit.
      {"big", "download: the package is larger than 1048576 bytes", 1 << 20},
      {"absolute-link", "install: the package holds a link that leads out of it: vellumark"},
      {"climbing-link", "install: the package holds a link that leads out of it: share/data"},
  };
  // The refused cases share one install root and must run before the good one, which creates the
  // very paths whose absence is checked here.
  for (const auto& c : refused) {
    const std::string outcome = attempt(c.name, c.max_package_bytes);
    EXPECT_TRUE(outcome.starts_with(c.outcome_prefix)) << c.name << ": " << outcome;
    EXPECT_FALSE(fs::exists(root / "current")) << c.name;
    EXPECT_FALSE(fs::exists(root / "versions" / "2.5.0")) << c.name;
    EXPECT_FALSE(fs::exists(root / "versions" / "9.9.9")) << c.name;
    // An attempt refused at the check need not have made the folder; one that got further must
    // leave it empty.
    EXPECT_TRUE(!fs::exists(root / "downloads") || fs::is_empty(root / "downloads")) << c.name;
  }
  // The archive's member is named ../../escaped. Unpacked two folders below the root it would land
  // in the root, and one folder below, here beside it; both places are checked.
  EXPECT_FALSE(fs::exists(tmp.path() / "escaped")) << "nothing written outside the version folder";
  EXPECT_FALSE(fs::exists(root / "escaped"));

  EXPECT_EQ(attempt("good"), "installed");
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / "2.5.0");
  EXPECT_EQ(read_file(root / "current" / "share" / "notes.txt"), "version 2.5.0");
  EXPECT_EQ(read_file(root / "current" / "share" / "readme"), "version 2.5.0");
  EXPECT_EQ(access((root / "current" / "vellumark").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_empty(root / "downloads")) << "the package file is removed after installing";

  // This facility has installed nothing itself, so the program to restart must be found from the
  // install root.
  SignedSelfUpdate facility;
  auto updater = facility.build(settings("good"));
  ASSERT_TRUE(updater);
  EXPECT_EQ(facility.restart_program(), fs::canonical(root / "versions" / "2.5.0" / "vellumark"));
  auto offer = (*updater)->check();
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->notes, "<b>Faster</b> search") << "notes stay text, as given";

  // Nor is a version installed that is not newer than the running one, whatever is asked.
  UpdaterSettings running_newer = settings("good");
  // The first updater still counts as 2.4.2 and so gets the offer and the package; the second,
  // running 2.5.0, is handed that package without a check of its own. install() therefore has to
  // compare the versions itself.
  running_newer.current_version = "2.5.0";
  auto again = facility.build(running_newer);
  ASSERT_TRUE(again);
  auto package = (*updater)->download(**offer);
  ASSERT_TRUE(package);
  auto installed = (*again)->install(*package);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "version 2.5.0 is not newer than the running 2.5.0");
  EXPECT_EQ(read_file(root / "current" / "share" / "notes.txt"), "version 2.5.0");
  EXPECT_TRUE(fs::is_empty(root / "downloads"));
}

TEST_F(SelfUpdateTest, APackageIsInstalledWritableByItsOwnerAloneAndRunsAsNobodyElse) {
  // A loose package: an open folder, a file anyone may write, a set-user-id program.
  const fs::path loose = program_folder("loose", "2.5.0");
  ASSERT_EQ(::chmod(loose.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((loose / "share").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((loose / "share" / "notes.txt").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((loose / "vellumark").c_str(), 04777), 0);
  const std::string bytes = pack(loose, "loose.tar");
  descriptor("loose", "2.5.0", "loose.tar", key.sign_b64(bytes, names("loose.tar", "2.5.0")));
  // With an empty mask the process takes no permission bits away, so any that are missing
  // afterwards were dropped by the installation. The mask is put back before the assertion, which
  // would leave the test early.
  const mode_t saved = ::umask(0);
  const std::string outcome = attempt("loose");
  ::umask(saved);
  ASSERT_EQ(outcome, "installed");

  const fs::path version = root / "versions" / "2.5.0";
  // The recursive walk does not list the folder it starts from, so that one and its parent are
  // added by hand.
  std::vector<fs::path> paths{root / "versions", version};
  for (const auto& entry : fs::recursive_directory_iterator(version)) paths.push_back(entry.path());
  for (const fs::path& path : paths) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask is 06022: the package's 04777 would leave 04022, while 0755 leaves 0. This package
    // holds no links, whose own mode of 0777 on Linux would fail here.
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH), 0u)
        << path << std::oct << " has mode " << (st.st_mode & 07777);
  }
  EXPECT_EQ(access((version / "vellumark").c_str(), X_OK), 0) << "the program still runs";
}

TEST_F(SelfUpdateTest, TheProgramToRestartMustLieInsideTheInstalledVersion) {
  ASSERT_EQ(attempt("good"), "installed");
  SignedSelfUpdate facility;
  ASSERT_TRUE(facility.build(settings("good")));
  ASSERT_TRUE(facility.restart_program());
  // Were the program, or "current", made to lead elsewhere, nothing is restarted.
  const fs::path program = root / "versions" / "2.5.0" / "vellumark";
  fs::remove(program);
  fs::create_symlink("/bin/true", program);
  EXPECT_EQ(facility.restart_program(), std::nullopt);
  // Removes the link, not /bin/true. The program is then restored and accepted once more, so that
  // the last refusal can only come from "current".
  fs::remove(program);
  write_file(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(facility.restart_program());
  fs::remove(root / "current");
  // A complete program folder of the same version, refused only for where it lies.
  fs::create_symlink(tmp.path() / "pkg", root / "current");
  EXPECT_EQ(facility.restart_program(), std::nullopt);
}

TEST_F(SelfUpdateTest, PlainHttpAndMissingSettingsAreRefused) {
  SignedSelfUpdate facility;
  // Each case starts from working settings and spoils one of them, so the refusal has a single
  // cause.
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
  // The updater can be built without a CA file; the failure shows once it connects. It must be an
  // error: a result holding no offer would count as true here.
  EXPECT_FALSE((*updater)->check());
}

}  // namespace
}  // namespace vellumark::app
