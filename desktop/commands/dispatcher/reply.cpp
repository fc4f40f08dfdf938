#include "desktop/commands/dispatcher/reply.h"

#include "core/base/unicode.h"

namespace vellumark::app {
namespace {

// Writes `value` compactly, byte for byte as OrderedJson::dump() does; false when a text in
// it is not valid UTF-8. The library's writer checks every byte of a text through its
// decoder, which made writing a search's reply (hundreds of kilobytes of page texts) take
// several milliseconds; numbers, booleans and null are still written by the library.
bool write_compact(std::string& out, const OrderedJson& value) {
  switch (value.type()) {
    case OrderedJson::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const OrderedJson::object_t&>()) {
        if (!first) out += ',';
        first = false;
        if (!is_valid_utf8(key)) return false;
        append_json_string(out, key);
        out += ':';
        if (!write_compact(out, member)) return false;
      }
      out += '}';
      return true;
    }
    case OrderedJson::value_t::array: {
      out += '[';
      bool first = true;
      for (const OrderedJson& item : value.get_ref<const OrderedJson::array_t&>()) {
        if (!first) out += ',';
        first = false;
        if (!write_compact(out, item)) return false;
      }
      out += ']';
      return true;
    }
    case OrderedJson::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      if (!is_valid_utf8(text)) return false;
      append_json_string(out, text);
      return true;
    }
    default:
      out += value.dump();
      return true;
  }
}

}  // namespace

PageReply rejection(std::string_view text) {
  // The text is written with replacement: a rejection must always reach the page.
  return PageReply{false, dump_compact(OrderedJson(std::string(text)))};
}

Result<JsonText> json_text(const OrderedJson& value) {
  std::string out;
  if (write_compact(out, value)) return JsonText{std::move(out)};
  // A text that is not UTF-8: the library's writer names it.
  try {
    return JsonText{value.dump()};
  } catch (const OrderedJson::exception& e) {
    return fail(e.what());
  }
}

bool append_json_text(std::string& out, const OrderedJson& value) {
  const size_t before = out.size();
  if (write_compact(out, value)) return true;
  out.resize(before);
  return false;
}

PageReply success(const OrderedJson& value) {
  auto text = json_text(value);
  if (!text) return rejection(text.error().message);
  return PageReply{true, std::move(text->text)};
}

}  // namespace vellumark::app
