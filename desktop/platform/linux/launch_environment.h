#pragma once
// Variables this program puts into its own environment for the processes that are part of
// it (WebKit's web processes inherit them), kept from the programs it starts for the user:
// a browser, a file's application or a reopened application runs in the user's environment,
// not in one tuned for our pages.

#include <string>
#include <vector>

using GAppLaunchContext = struct _GAppLaunchContext;

namespace vellumark::app {

// Sets `name` to `value` unless the environment already holds it (then the user's value
// stays, and is passed on). Changes the process's environment: call it before other threads
// start.
void set_for_own_processes(const char* name, const char* value);

// A new launch context (the caller unrefs it) whose programs get the environment without the
// variables set above.
GAppLaunchContext* user_launch_context();

// The process's environment without the variables set above, as "NAME=value" texts: what a
// program started anew (this one, restarted) is given.
std::vector<std::string> user_environment();

}  // namespace vellumark::app
