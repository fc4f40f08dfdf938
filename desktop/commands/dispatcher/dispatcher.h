#pragma once
// The dispatcher: the one function that answers every call of the pages by name.
//
// For a name in the table it returns true and the call is answered by the command, now
// (immediate commands, on the calling thread, before it returns) or later (background
// commands, from their task; it never waits for one). For any other name it returns false
// and leaves the call untouched: the shell then answers it with not_found_text. Every call
// it takes is answered exactly once, except by a command that ends the process.
//
// Arguments and replies are never logged: they hold what the user searched, copied and
// kept.

#include <memory>
#include <string>
#include <string_view>

#include "desktop/commands/dispatcher/command.h"
#include "desktop/commands/dispatcher/runtime.h"
#include "desktop/platform/page_call.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

// What invoke_handler works with: the table (shared with the tasks still running, so it
// outlives them) and the run time of the background commands.
struct Dispatcher {
  std::shared_ptr<const CommandTable> table;
  TaskRuntime* runtime = nullptr;
};

// Takes `call` when its name is a command (moving its reply handle out) and returns true;
// returns false otherwise. `app` is the application handle at the moment of the call (its
// state is null before set-up registered it).
bool invoke_handler(const Dispatcher& dispatcher, const AppHandle& app, PageCall& call);

// The shell's answer to a name that is not a command: "Command <name> not found".
std::string not_found_text(std::string_view name);

// A page call as the shell hands it over: the command answers it, or, for a name that no
// command has, it is rejected with not_found_text.
void answer_page_call(const Dispatcher& dispatcher, const AppHandle& app, PageCall call);

// Whether answer_page_call returns at once for `command`, whatever the command does: true for
// a background command (it only starts its task) and for a name no command has (rejected on
// the spot). The page-call queue's router: such calls need not wait for the commands' thread.
bool hands_work_on(const Dispatcher& dispatcher, std::string_view command);

}  // namespace vellumark::app
