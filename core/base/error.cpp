/*
 * Joins an error's message with those of its causes, outermost first, adding no separator for
 * empty messages.
 */
#include "core/base/error.h"

namespace vellumark {

std::string to_string(const Error& error) {
  std::string out = error.message;
  for (const Error* e = error.cause.get(); e != nullptr; e = e->cause.get()) {
    if (!out.empty() && !e->message.empty()) out += ": ";
    out += e->message;
  }
  return out;
}

}  // namespace vellumark
