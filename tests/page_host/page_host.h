#pragma once
// vm-page-host: the pages of the application in a real browser on the real dispatcher, for
// the page tests. A test-only program, built into the build's bin/ and never installed.
//
//   vm-page-host DATA_DIR [--seed EVENTS_JSON] [--generate N] [--update VERSION NOTES]
//                [--browser-bridge]
//
// It builds what vm-invoke builds (desktop/invoke/invoke_world.h): VELLUMARK_TEST_STORE_KEY
// is required and the keyring is never used; the shell, the opener, the dialogs, the
// clipboard, the previewer, dragging out and the privacy panes are recording stand-ins.
// --seed records the events of a JSON array (the form the commands reply), --generate N
// that many events shaped like a real memory's; either is followed by the rebuilding of
// the threads and the library pass. --update sets a downloaded update and its notes.
// --browser-bridge also runs the browser bridge on its socket under HOME, as the application
// does, so a native-messaging host started there reaches this memory and its browsers count
// as connected.
//
// Once ready it prints one line, {"port":…,"token":"…"}, and serves on 127.0.0.1 at that
// port until its standard input ends or it gets SIGTERM or SIGINT:
//   GET  /favicon.ico            204
//   GET  /<asset>                the embedded assets with their types and the pages' policy
//   GET  /thumb/<id>, /lib-thumb/<path>, /icon/<path>
//                                the pictures, as the shell serves them
//                                (desktop/commands/pictures/page_pictures.h), to a page of
//                                this origin only (Sec-Fetch-Site "same-origin", else 403);
//                                404 for one that names or finds nothing
//   POST /__invoke               {cmd, args, window} → {ok, value} or {ok, error}, through
//                                the world's page-call queue as the shell answers them
//   POST /__builtin              {facility, command, args, window, load}: the shell's
//                                built-ins, checked against the page permissions
//   GET  /__events?token=&window=  server-sent events: {event, payload, to} per event sent
//                                to the pages, {channel, load, message} when a drag ends
//   GET  /__test/bridge.js?token=&window=  the page interface over these (bridge_script.h)
//   and the test controls, each answering {ok, value} or {ok, error}:
//   GET  /__test/calls           what every stand-in recorded, by name (shell, opener,
//                                previewer, clipboard, dialogs, drag, panes), the window
//                                built-ins ("window"), listening ("events"), every command
//                                call ("invoke": {cmd, args, window}), every picture
//                                asked ("pictures": "<status> <path>" as answered) and the
//                                visible windows
//   POST /__test/clear           forgets all of that
//   POST /__test/answer          {who, ...}: what a stand-in answers from now on
//   POST /__test/hold {cmd}      keeps the replies of cmd back ("pictures": the answers to
//                                the picture addresses, each held with args {path})
//   GET  /__test/held?cmd=       the calls kept back: [{id, cmd, args, window, answered}]
//   POST /__test/release         {id}: one reply kept back; {cmd}: all of them, in order,
//                                and stops keeping them
//   POST /__test/fail {cmd, error}  rejects cmd with the text without running it (null: no more)
//   POST /__test/emit {event, payload, to}  sends an event as the application does
//   GET  /__test/kv?key=         the memory's value of the key, or null
//   POST /__test/kv {key, value} sets it (null: removes it)
//   POST /__test/grab_card {id}  opens the screenshot card's window for the event, as the
//                                enrich worker does (the page itself is the test's to open)
//
// Every request needs the Host 127.0.0.1:<port> and, when it has an Origin, the host's own;
// /__invoke, /__builtin and /__test/* also the token in the header X-Vellumark-Token, and
// /__events and /__test/bridge.js in the query. Anything else gets 403.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "core/base/error.h"

namespace vellumark::app {

struct PageHostCommandLine {
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> seed;
  std::optional<std::size_t> generate;
  std::optional<std::string> update_version;
  std::string update_notes;
  bool browser_bridge = false;
};

// The arguments after the program name; the failure is the usage error's text.
Result<PageHostCommandLine> parse_page_host_command_line(std::span<const std::string> args);
std::string page_host_usage();

// Runs the host; the process's exit status.
int run_page_host(const PageHostCommandLine& line, std::ostream& out, std::ostream& err);

// The program: the command line, then run_page_host (status 2 for a usage error).
int page_host_main(int argc, char** argv);

}  // namespace vellumark::app
