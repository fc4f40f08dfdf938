#pragma once
// Whether the user's screen is locked.

namespace vellumark::app {

class LockState {
 public:
  virtual ~LockState() = default;
  // True while the session's screen is locked. When no source can tell, false. Bounded: an
  // unresponsive source is given up after a short time-out. Called from one thread at a time.
  virtual bool screen_locked() = 0;
};

}  // namespace vellumark::app
