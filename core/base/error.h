#pragma once
// The one result type at every boundary of the core library.
//
// An Error is a human-readable message with an optional cause, so that a failure deep in
// SQLite reads at the top as "could not record page: database is locked".

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace vellumark {

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;  // null when there is none

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, Error inner)
      : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(inner))) {}
};

// The message followed by each cause, joined with ": ".
std::string to_string(const Error& error);

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("open " + path);`
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(std::string message, Error cause) {
  return std::unexpected<Error>(Error(std::move(message), std::move(cause)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace vellumark
