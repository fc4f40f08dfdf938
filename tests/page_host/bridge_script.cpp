#include "tests/page_host/bridge_script.h"

#include "core/base/json.h"
#include "desktop/platform/linux/page_bridge.h"

namespace vellumark::app {
namespace {

// Stands in for the web view's message handlers, which the real page interface posts its
// messages to, and settles them through the interface's own native side: so the page runs
// the application's interface itself, on another carrier. Runs with TOKEN and LABEL defined
// before it (LABEL null: from the page's address).
constexpr const char* kCarrier = R"JS(
  if (window.__VELLUMARK__) return;
  const page = location.pathname.split('/').pop();
  const WINDOW = LABEL ?? (page === 'quick.html' ? 'quick' : page === 'grab-card.html' ? 'grab-card' : 'main');
  const native = () => window.__VELLUMARK_NATIVE__;
  // What a test waits on before it finds something absent: the calls posted and answered,
  // and the events (and ends of drags) that came.
  const counts = { posted: 0, answered: 0, events: 0 };
  Object.defineProperty(window, '__VM_CARRIER__', { value: counts });

  // The host answers {ok, value} or {ok, error}; a refused request (403) rejects with its status.
  async function post(path, body) {
    counts.posted++;
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Vellumark-Token': TOKEN },
      body: JSON.stringify(body),
    });
    if (!response.ok) return { ok: false, error: 'the page host answered ' + response.status };
    return response.json();
  }
  function settle(m, answer) {
    answer.then(
      (r) => native().reply(m.load, m.id, r.ok, r.ok ? r.value : r.error),
      (e) => native().reply(m.load, m.id, false, String(e))).finally(() => counts.answered++);
  }

  // Events, and the ends of drags, come on one stream, open before any built-in is sent: so
  // a listener is in place before the host can send its first event.
  let stream = null;
  function openStream() {
    stream ??= new Promise((resolve) => {
      const source = new EventSource('/__events?token=' + encodeURIComponent(TOKEN) + '&window=' + encodeURIComponent(WINDOW));
      source.onopen = () => resolve();
      source.onerror = () => {
        if (source.readyState === EventSource.CLOSED) resolve();
      };
      source.onmessage = (message) => {
        const e = JSON.parse(message.data);
        if ('channel' in e) native().channel(e.load, e.channel, e.message);
        else if (e.to === null || e.to === WINDOW) native().event(e.event, e.payload);
        counts.events++;
      };
    });
    return stream;
  }

  window.webkit = {
    messageHandlers: {
      vellumark: {
        postMessage(text) {
          const m = JSON.parse(text);
          settle(m, post('/__invoke', { cmd: m.cmd, args: JSON.parse(m.args), window: WINDOW }));
        },
      },
      vellumarkBuiltin: {
        postMessage(text) {
          const m = JSON.parse(text);
          settle(m, openStream().then(() => post('/__builtin', Object.assign({ window: WINDOW }, m))));
        },
      },
    },
  };
)JS";

}  // namespace

std::string bridge_script(std::string_view token, std::optional<std::string_view> window) {
  return "(function () {\n  'use strict';\n  const TOKEN = " +
         dump_compact(Json(std::string(token))) +
         ";\n  const LABEL = " + (window ? dump_compact(Json(std::string(*window))) : "null") +
         ";" + kCarrier + "})();\n" + kPageInterfaceScript;
}

}  // namespace vellumark::app
