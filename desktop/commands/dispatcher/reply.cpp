#include "desktop/commands/dispatcher/reply.h"

namespace vellumark::app {

PageReply rejection(std::string_view text) {
  // The text is written with replacement: a rejection must always reach the page.
  return PageReply{false, dump_compact(OrderedJson(std::string(text)))};
}

PageReply success(const OrderedJson& value) {
  try {
    return PageReply{true, value.dump()};
  } catch (const OrderedJson::exception& e) {
    return rejection(e.what());
  }
}

}  // namespace vellumark::app
