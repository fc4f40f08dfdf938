#pragma once
// Turning a command's outcome into the reply that settles the page's call.
//
// A success value is written as JSON with its members in the order the command built them
// (OrderedJson, or any type with a `to_json` returning one). A value that cannot be written
// (a path in it that is not valid UTF-8) rejects the call with the writer's message. A
// failure sends only its outermost message, never the chain of its causes: the text is
// meant for people and each command words its own.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "desktop/platform/page_call.h"

namespace vellumark::app {

// A success value already written as compact JSON text, for a command whose reply is large
// enough that building it as a value first would cost more than writing it.
struct JsonText {
  std::string text;
};

// The rejection of a call with `text` (its value is the text as a JSON string).
PageReply rejection(std::string_view text);
// A value as compact JSON text; fails with the writer's message when the value holds text
// that is not valid UTF-8.
Result<JsonText> json_text(const OrderedJson& value);
// Appends that text to `out`; false, with `out` as it was, where json_text fails.
bool append_json_text(std::string& out, const OrderedJson& value);
// The success reply of an already built value; rejected with the writer's message when the
// value holds text that is not valid UTF-8.
PageReply success(const OrderedJson& value);

// A value as the reply writes it. Plain values convert directly; records through their
// `to_json` (found by argument-dependent lookup).
template <class T>
OrderedJson reply_json(const T& value) {
  if constexpr (std::is_same_v<T, OrderedJson>) {
    return value;
  } else if constexpr (requires {
                         { to_json(value) } -> std::convertible_to<OrderedJson>;
                       }) {
    return to_json(value);
  } else if constexpr (requires { typename T::value_type; } && !std::is_same_v<T, std::string>) {
    if constexpr (std::is_same_v<T, std::optional<typename T::value_type>>) {
      if (!value) return nullptr;
      return reply_json(*value);
    } else {
      OrderedJson out = OrderedJson::array();
      for (const auto& item : value) out.push_back(reply_json(item));
      return out;
    }
  } else {
    return OrderedJson(value);
  }
}

// The reply of a command's result: Result<void> answers null.
template <class T>
PageReply reply_of(const Result<T>& result) {
  if (!result) return rejection(result.error().message);
  if constexpr (std::is_void_v<T>) {
    return success(nullptr);
  } else if constexpr (std::is_same_v<T, OrderedJson>) {
    return success(*result);  // written as it is, not copied first
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return PageReply{true, result->text};
  } else {
    return success(reply_json(*result));
  }
}

}  // namespace vellumark::app
