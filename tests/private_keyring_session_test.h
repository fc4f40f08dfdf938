#pragma once
// For tests of the real Secret Service (a header only tests include): before any test, the
// program runs itself again inside a private D-Bus session with a gnome-keyring of its own,
// unlocked with the password "test-keyring", under a temporary HOME (XDG_DATA_HOME in it),
// so that no user keyring is ever touched. A test file defines one object of it. The first
// process waits for the session to end and removes the temporary HOME, which the keyring and
// the cases fill (tens of megabytes a case, one HOME per case), then exits with its status.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vellumark::app {

struct PrivateKeyringSession {
  PrivateKeyringSession() {
    if (std::getenv("VM_KEYRING_SESSION")) return;
    // The program's own arguments go along (a filter of the cases to run); only listing the
    // cases needs no session.
    std::vector<std::string> args;
    {
      std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
      for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    }
    for (const std::string& arg : args)
      if (arg == "--gtest_list_tests") return;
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
        "exec \"$0\" \"$@\"";
    std::vector<char*> argv = {const_cast<char*>("dbus-run-session"),
                               const_cast<char*>("--"),
                               const_cast<char*>("sh"),
                               const_cast<char*>("-c"),
                               const_cast<char*>(script),
                               self};
    for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t first = getpid();
    const pid_t session = fork();
    if (session < 0) std::abort();
    if (session == 0) {
      // Ended with the first process, as it was when the session replaced it (a test's
      // deadline ends the first process).
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != first) _exit(1);
      execvp("dbus-run-session", argv.data());
      std::perror("dbus-run-session");
      _exit(127);
    }
    int status = 0;
    while (waitpid(session, &status, 0) < 0)
      if (errno != EINTR) std::abort();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
};

}  // namespace vellumark::app
