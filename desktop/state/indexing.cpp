/*
 * Turns a progress record into a JSON object whose keys keep the order in which they are assigned
 * here.
 */
#include "desktop/state/indexing.h"

namespace vellumark::app {

OrderedJson to_json(const IndexingStatus& s) {
  OrderedJson j = OrderedJson::object();
  j["running"] = s.running;
  j["label"] = s.label;
  j["done"] = s.done;
  j["total"] = s.total;
  j["added"] = s.added;
  j["error"] = s.error ? OrderedJson(*s.error) : OrderedJson(nullptr);
  return j;
}

}  // namespace vellumark::app
