#pragma once
// Starting the application's named threads, and joining them with a deadline.

#include <chrono>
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

// Joins `thread`, a thread started by spawn_thread, when its body ends before `deadline`:
// true then (the thread is joined). False when it is still running at the deadline; it
// stays joinable and running. A thread that is not joinable counts as joined.
bool join_until(std::thread& thread, std::chrono::steady_clock::time_point deadline);

// Whether the body of a thread started by spawn_thread has ended (joining it then does not
// wait for the body).
bool body_ended(const std::thread& thread);

}  // namespace vellumark::app
