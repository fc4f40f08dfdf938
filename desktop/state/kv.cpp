/*
 * Reads single settings from the engine's store; the named readers go through read_kv, which locks
 * the engine for one look-up.
 */
#include "desktop/state/kv.h"

namespace vellumark::app {

std::optional<std::string> read_kv(const SharedEngine& engine, std::string_view key) {
  auto e = engine->lock();
  auto v = e->store().kv_get(key);
  if (!v) return std::nullopt;
  return *v;
}

bool has_consent(const SharedEngine& engine) {
  // Presence alone counts, whatever the stored text.
  return read_kv(engine, "consent_given_at").has_value();
}

std::string read_shortcut_opens(const AppHandle& app) {
  auto v = read_kv(app.state->engine, "shortcut_opens");
  return v && *v == "window" ? "window" : "quick";
}

}  // namespace vellumark::app
