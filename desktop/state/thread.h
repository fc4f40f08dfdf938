#pragma once
// Starting the application's named threads.

#include <functional>
#include <string>
#include <thread>

#include "core/base/error.h"

namespace vellumark::app {

// Starts a thread named `name` (at most 15 characters, such as "vm-ingest") running `body`.
// An exception escaping the body is caught and logged (target vellumark_app::state) and
// ends only that thread, so joining it is like joining any other. Fails when the system
// cannot start a thread.
Result<std::thread> spawn_thread(std::string name, std::function<void()> body);

}  // namespace vellumark::app
