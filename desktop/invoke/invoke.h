#pragma once
// vm-invoke: runs any command of the pages from the command line, through the real
// dispatcher, on a memory opened as the application opens it. A tool for developers and
// tests; built into the build's bin/ folder and never installed.
//
//   vm-invoke DATA_DIR COMMAND [ARGS_JSON] [--window L] [--seed EVENTS_JSON]
//   vm-invoke --serve DATA_DIR [--seed EVENTS_JSON]
//   vm-invoke --list | --asset KEY | --csp KEY
//
// The memory in DATA_DIR is opened, or created private to the user, with its key from the
// Secret Service as the application does it; VELLUMARK_TEST_STORE_KEY (64 hexadecimal
// digits) replaces that key, and the keyring with a stand-in, but never for the user's own
// data folder. The engine and the state are built as set-up builds them, without workers,
// collectors or the browser bridge. The shell, the opener, the previewer, the clipboard, the
// dialogs, dragging out and the privacy panes are recording stand-ins; the folders, the
// Trash (of HOME and XDG_DATA_HOME), the installed applications and the autostart entry are
// the user's real ones. --seed records a JSON array of events (the form the
// commands reply) through the engine before anything runs, and rebuilds the threads.
//
// One call: ARGS_JSON defaults to {}, the window to "main". Standard output ends with one
// line: the reply's JSON (status 0) or the rejection's text (status 1); a call that is never
// answered (restart_to_update) ends with "(no answer)" (status 0). Standard error gets one
// line per recorded action: the stand-in's name, ": ", the call and its arguments, payloads
// as compact JSON ("shell: emit_to main navigate \"search\"", "opener: open_path /a/b.pdf").
//
// --serve reads one request per line, {"id", "cmd", "args", "window"} (args and window may
// be left out), and writes {"id", "ok", "value"} or {"id", "ok", "error"} when each is
// answered (an immediate command, run on the queue's thread as the shell runs it, has
// answered before the next line is read; a background one answers when it ends), and {"event", "payload", "to"} for each event sent to the pages ("to" is the
// window's label, or null for every window). It ends at the end of its input, once every
// call it took was answered.
//
// Without a data folder: --list prints "name immediate|background" per command in table
// order; --asset KEY writes the bytes the application serves under KEY; --csp KEY the
// policy a page is served with. A usage error exits with status 2.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "core/base/error.h"

namespace vellumark::app {

struct InvokeCommandLine {
  enum class Action { call, serve, list, asset, csp };
  Action action = Action::call;
  std::filesystem::path data_dir;
  std::string command;
  std::string args = "{}";
  std::string window = "main";
  std::optional<std::filesystem::path> seed;
  std::string key;  // --asset and --csp
};

// The arguments after the program name; the failure is the usage error's text.
Result<InvokeCommandLine> parse_invoke_command_line(std::span<const std::string> args);
std::string invoke_usage();

// Runs what the command line asks; the process's exit status.
int run_invoke(const InvokeCommandLine& line, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace vellumark::app
