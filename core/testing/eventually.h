// Waiting in a test for something it can observe, never for a length of time.
#pragma once

#include <chrono>
#include <thread>

namespace vellumark::testing {

// Long enough for the slowest wait on a machine loaded with twice as many busy processes as
// processors; a test that passes waits only as long as what it waits for takes.
inline constexpr std::chrono::seconds kGenerousDeadline{30};

// Asks `done` every few milliseconds until it answers true or `deadline` has passed; returns
// its last answer, so that `ASSERT_TRUE(eventually(...))` fails only when it never came.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds deadline = kGenerousDeadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace vellumark::testing
