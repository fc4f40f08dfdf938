#pragma once
// Where the pages' calls of the application's commands are answered, for every host of the
// pages alike (the shell, the page test host, vm-invoke): off the thread that receives them,
// so that a long command never stops the windows drawing, and one after the other.
//
// The contract:
// - A call that the router says only hands its work on (a background command, which starts
//   a task and returns) is given to the handler at once, on the pushing thread.
// - Every other call waits its turn on the queue's own thread ("vm-commands"): those calls
//   reach the handler one at a time, in the order they were pushed, each after the one before
//   it has returned. (Calls handed on at once are not ordered with them: a background call
//   may start before an earlier immediate one has run.)
// - The handler answers each call through its reply handle, from any thread, now or later.
//   A handler that throws is logged and the next call runs.
// - stop() drops the calls still queued (their pages are going away; their reply handles go
//   unanswered) and refuses every later push; it waits up to its deadline for the call that
//   is running. A call still running then is left to end by itself on its thread, which
//   keeps the handler alive: stop() returns false, and whatever that call uses must not be
//   destroyed by the caller (the application leaves without destroying anything).
//
// Thread-safety: push() from any thread; stop() from one thread, once or more (later calls
// return what the first found). The destructor stops with a deadline of five seconds.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/platform/page_call.h"

namespace vellumark::app {

// True for a call that the handler only hands on to other threads, returning at once.
using PageCallRouter = std::function<bool(std::string_view command)>;

class PageCallQueue {
 public:
  // Starts the queue's thread, named `thread_name` (at most 15 characters). Without a
  // router every call waits its turn.
  explicit PageCallQueue(PageCallHandler handler, PageCallRouter hands_off = {},
                         std::string thread_name = "vm-commands");
  ~PageCallQueue();
  PageCallQueue(const PageCallQueue&) = delete;
  PageCallQueue& operator=(const PageCallQueue&) = delete;

  // Hands the call on or queues it; false when the queue has stopped (the call is dropped).
  bool push(PageCall call);

  // See the contract above; true when the queue's thread ended within the deadline.
  bool stop(std::chrono::milliseconds deadline);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vellumark::app
