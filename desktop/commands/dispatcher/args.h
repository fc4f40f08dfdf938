#pragma once
// The arguments of one page call and the rules by which each is decoded.
//
// The arguments object arrives as JSON text. Its top-level members are split apart without
// being read; only the members that a command declares are read, each with
// parse_json_strict: a value that names a key twice, or nests deeper than the readers allow,
// rejects the argument that holds it, while members the command does not read are ignored
// whatever they hold. A key given twice at the top level rejects that argument too.
//
// A value type T is decodable when ArgCodec<T> is defined: the codecs below cover texts,
// booleans, integers, numbers and lists of texts; records (settings, search options, tool
// jobs...) give their own specialisation beside the record, of this shape:
//
//   template <> struct ArgCodec<SearchOptions> {
//     static constexpr std::string_view type = "SearchOptions";  // shown in the table
//     static Result<SearchOptions> read(const Json& value);      // error: the reason
//   };
//
// std::optional<T> makes an argument optional: absent or null gives none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"

namespace vellumark::app {

// The top-level members of an arguments object, each as its unread JSON text.
class Arguments {
 public:
  // Splits `text`. An empty text, "null" or any value that is not an object has no members;
  // a text that is not JSON at all makes every declared argument fail with the reason.
  explicit Arguments(std::string_view text);

  // The member's value text (valid while this object lives); none when absent; a failure
  // (the reason) when the key is given twice or the text could not be split.
  Result<std::optional<std::string_view>> find(std::string_view key) const;

  // The top-level keys in the order given, repeats included.
  std::vector<std::string> keys() const;

 private:
  struct Member {
    std::string key;
    std::size_t begin = 0;  // the value's text within text_
    std::size_t size = 0;
  };
  std::string text_;
  std::vector<Member> members_;
  std::optional<std::string> broken_;  // why the text could not be split
};

// The path a page names by its text (path_from_text). A NUL byte would end the name where the
// system reads it, so that another file than the one named would be opened, moved or
// written: such a path is refused with kNulInPath.
inline constexpr std::string_view kNulInPath = "a path cannot hold a NUL byte";
Result<std::filesystem::path> page_path(std::string_view text);
// Each of `texts` as page_path; refused as a whole when one of them holds a NUL byte.
Result<std::vector<std::filesystem::path>> page_paths(const std::vector<std::string>& texts);

// The rejection text of an argument error ("invalid args `K` for command `C`: reason").
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
// The reason of a required argument that is missing.
std::string missing_key_reason(std::string_view command, std::string_view key);

template <class T>
struct ArgCodec;

template <>
struct ArgCodec<bool> {
  static constexpr std::string_view type = "boolean";
  static Result<bool> read(const Json& value);
};

template <>
struct ArgCodec<std::string> {
  static constexpr std::string_view type = "text";
  static Result<std::string> read(const Json& value);
};

// Signed 64-bit: a JSON integer in range. 1.5, 1.0 and 1e3 are not integers; 2^63 is out
// of range.
template <>
struct ArgCodec<std::int64_t> {
  static constexpr std::string_view type = "integer";
  static Result<std::int64_t> read(const Json& value);
};

// Non-negative integers (limits and counts): a negative one is refused.
template <>
struct ArgCodec<std::uint64_t> {
  static constexpr std::string_view type = "non-negative integer";
  static Result<std::uint64_t> read(const Json& value);
};

// Any JSON number.
template <>
struct ArgCodec<double> {
  static constexpr std::string_view type = "number";
  static Result<double> read(const Json& value);
};

template <>
struct ArgCodec<std::vector<std::string>> {
  static constexpr std::string_view type = "list of texts";
  static Result<std::vector<std::string>> read(const Json& value);
};

// Each element an array of exactly two texts.
template <>
struct ArgCodec<std::vector<std::pair<std::string, std::string>>> {
  static constexpr std::string_view type = "list of text pairs";
  static Result<std::vector<std::pair<std::string, std::string>>> read(const Json& value);
};

// Any JSON value, unread: for a command that hands the value on as it came.
template <>
struct ArgCodec<Json> {
  static constexpr std::string_view type = "value";
  static Result<Json> read(const Json& value) { return value; }
};

template <class T>
concept DecodableArg = requires(const Json& j) {
  { ArgCodec<T>::type } -> std::convertible_to<std::string_view>;
  { ArgCodec<T>::read(j) } -> std::same_as<Result<T>>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using value_type = T;
};

// Decodes the argument `key` of `command` as T (std::optional<T> for an optional one). The
// failure is the whole rejection text.
template <class T>
Result<T> decode_arg(const Arguments& args, std::string_view command, std::string_view key) {
  auto found = args.find(key);
  if (!found) return fail(invalid_args_text(key, command, found.error().message));
  constexpr bool optional = IsOptional<T>::value;
  if (!*found) {
    if constexpr (optional) {
      return T{};
    } else {
      return fail(invalid_args_text(key, command, missing_key_reason(command, key)));
    }
  }
  auto parsed = parse_json_strict(**found);
  if (!parsed) return fail(invalid_args_text(key, command, parsed.error().message));
  if constexpr (optional) {
    if (parsed->is_null()) return T{};
    using V = typename IsOptional<T>::value_type;
    auto value = ArgCodec<V>::read(*parsed);
    if (!value) return fail(invalid_args_text(key, command, to_string(value.error())));
    return T(std::move(*value));
  } else {
    auto value = ArgCodec<T>::read(*parsed);
    if (!value) return fail(invalid_args_text(key, command, to_string(value.error())));
    return value;
  }
}

}  // namespace vellumark::app
