#pragma once
// One call that a page makes to a named command, as the shell hands it to the command
// handler, and the one answer that settles it.

#include <functional>
#include <string>

namespace vellumark::app {

// The settling of a page's call: a success with the reply value, or a rejection. `json` is
// the value written as JSON text in both cases; a rejection's value is its text as a JSON
// string.
struct PageReply {
  bool ok = false;
  std::string json;

  bool operator==(const PageReply&) const = default;
};

// Accepts exactly one reply; may be called from any thread.
using ReplyHandle = std::function<void(PageReply reply)>;

struct PageCall {
  std::string name;    // compared exactly
  std::string args;    // the arguments object as JSON text; "{}" when the page sent none
  std::string window;  // the calling window's label ("main", "quick", "grab-card")
  ReplyHandle reply;
};

}  // namespace vellumark::app
