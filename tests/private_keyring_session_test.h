#pragma once
// For tests of the real Secret Service (a header only tests include): before any test, the
// program runs itself again inside a private D-Bus session with a gnome-keyring of its own,
// unlocked with the password "test-keyring", under a temporary HOME (XDG_DATA_HOME in it),
// so that no user keyring is ever touched. A test file defines one object of it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vellumark::app {

struct PrivateKeyringSession {
  PrivateKeyringSession() {
    if (std::getenv("VM_KEYRING_SESSION")) return;
    static std::string home = [] {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "vellumark-keyring-XXXXXX").string();
      if (!mkdtemp(pattern.data())) std::abort();
      return pattern;
    }();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("VM_KEYRING_SESSION", "1", 1);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) std::abort();
    self[n] = 0;
    // The daemon may not own its name on the bus yet when it has answered: a request then
    // would start a second daemon by activation, one without the unlocked login keyring.
    const char* script =
        "eval \"$(printf test-keyring | gnome-keyring-daemon --unlock --components=secrets)\" && "
        "for i in $(seq 1 100); do gdbus call --session --dest org.freedesktop.DBus "
        "--object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
        "org.freedesktop.secrets 2>/dev/null | grep -q true && break; sleep 0.1; done; "
        "exec \"$0\"";
    execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script, self, nullptr);
    std::perror("dbus-run-session");
    std::exit(1);
  }
};

}  // namespace vellumark::app
