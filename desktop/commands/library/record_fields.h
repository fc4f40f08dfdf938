#pragma once
// Reading the members of a record argument (ItemsArgs, MoveArgs) with the value codecs of
// the dispatcher, so a record's members are refused for the same reasons as arguments are.
// The object was parsed strictly already: a member named twice never reaches here.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "desktop/commands/dispatcher/args.h"

namespace vellumark::app {

// The member as T; none when it is absent or null.
template <class T>
Result<std::optional<T>> optional_field(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return std::optional<T>();
  auto value = ArgCodec<T>::read(*it);
  if (!value) return fail("`" + std::string(key) + "`: " + value.error().message);
  return std::optional<T>(std::move(*value));
}

// The member as T; "missing field `key`" when it is absent (null is a value of the wrong
// type).
template <class T>
Result<T> required_field(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end()) return fail("missing field `" + std::string(key) + "`");
  auto value = ArgCodec<T>::read(*it);
  if (!value) return fail("`" + std::string(key) + "`: " + value.error().message);
  return value;
}

}  // namespace vellumark::app
