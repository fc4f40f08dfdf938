#include "desktop/commands/dispatcher/reply.h"

namespace vellumark::app {

PageReply rejection(std::string_view text) {
  // The text is written with replacement: a rejection must always reach the page.
  return PageReply{false, dump_compact(OrderedJson(std::string(text)))};
}

namespace {

// Data URLs of pictures are long texts of plain ASCII that JSON writes as they are; the
// writer's byte-by-byte escaping of them would be most of an icon's or a thumbnail's reply.
std::optional<std::string> plain_string_json(const OrderedJson& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return std::nullopt;
  std::string json;
  json.reserve(text.size() + 2);
  json += '"';
  json += text;
  json += '"';
  return json;
}

}  // namespace

PageReply success(const OrderedJson& value) {
  if (auto plain = plain_string_json(value)) return PageReply{true, std::move(*plain)};
  try {
    return PageReply{true, value.dump()};
  } catch (const OrderedJson::exception& e) {
    return rejection(e.what());
  }
}

}  // namespace vellumark::app
