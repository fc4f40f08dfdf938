/*
 * Defines the JavaScript interface that runs in a page and the C++ functions that read what it
 * posts and build the scripts that answer it. A call arrives as JSON text, read_command_message or
 * read_builtin_message checks it and hands back its tag, and reply_script later uses that tag to
 * settle the waiting promise. The C++ functions keep no state between calls: pending calls,
 * listeners and callback channels live in maps inside the page. Field names and tag format must
 * therefore agree between the script and the readers. Malformed input gives an empty optional or a
 * failed Result.
 */
#include "desktop/platform/linux/page_bridge.h"

#include "core/base/base64.h"

namespace vellumark::app {

// A call takes its id from `next`, parks its resolve and reject in `pending`, and posts one JSON
// text. reply() removes the entry before settling it, so a second reply to the same id does
// nothing. If posting throws, the entry is removed and the promise rejected at once. startDrag
// draws its channel number from the same counter before the call draws its id: on a fresh page the
// first drag gets channel 1 and call id 2. Running the script twice in one page changes nothing,
// because it returns when the interface already exists.
const char* const kPageInterfaceScript = R"JS(
(function () {
  'use strict';
  if (window.__VELLUMARK__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  // This load's own tag: a reply meant for an earlier load of this page carries another.
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const load = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  let next = 1;
  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();

  function request(channel, fields) {
    return new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      try {
        handlers[channel].postMessage(JSON.stringify(Object.assign({ load, id }, fields)));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }
  const builtin = (facility, command, args) =>
    request('vellumarkBuiltin', { facility: String(facility), command: String(command), args: args ?? {} });

  function windowHandle(label) {
    const act = (command, extra) => builtin('window', command, Object.assign({ label }, extra));
    return Object.freeze({
      label,
      minimize: () => act('minimize'),
      toggleMaximize: () => act('toggle_maximize'),
      internalToggleMaximize: () => act('internal_toggle_maximize'),
      isMaximized: () => act('is_maximized'),
      setTheme: (theme) => act('set_theme', { theme: theme ?? null }),
      show: () => act('show'),
      hide: () => act('hide'),
      setFocus: () => act('set_focus'),
      close: () => act('close'),
      startDragging: () => act('start_dragging'),
    });
  }

  const iface = {
    invoke(cmd, args) {
      let text;
      try {
        text = JSON.stringify(args ?? {});
      } catch (e) {
        return Promise.reject(String(e));
      }
      return request('vellumark', { cmd: String(cmd), args: text });
    },
    builtin,
    async listen(event, callback) {
      await builtin('event', 'listen', { event });
      if (!listeners.has(event)) listeners.set(event, new Set());
      const set = listeners.get(event);
      const entry = (e) => callback(e);
      set.add(entry);
      return () => {
        set.delete(entry);
        builtin('event', 'unlisten', { event }).catch(() => {});
      };
    },
    emit: (event, payload) => builtin('event', 'emit', { event, payload: payload ?? null }),
    emitTo: (target, event, payload) =>
      builtin('event', 'emit_to', { target, event, payload: payload ?? null }),
    window: Object.freeze({
      current: () => windowHandle(null),
      getAll: async () => (await builtin('window', 'get_all_windows')).map(windowHandle),
      get: async (label) =>
        (await builtin('window', 'get_all_windows')).includes(label) ? windowHandle(label) : null,
    }),
    drag: Object.freeze({
      startDrag(options, onEvent) {
        const channel = next++;
        if (typeof onEvent === 'function') channels.set(channel, onEvent);
        const args = { item: options?.item ?? [], image: options?.image ?? null, channel };
        return builtin('drag', 'start_drag', args).catch((e) => {
          channels.delete(channel);
          throw e;
        });
      },
    }),
  };

  // What the shell calls; a tag of another load is not this page's business.
  const native = Object.freeze({
    reply(tag, id, ok, value) {
      if (tag !== load) return;
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      ok ? p.resolve(value) : p.reject(value);
    },
    event(event, payload) {
      for (const cb of listeners.get(event) ?? []) {
        try {
          cb({ event, payload });
        } catch (e) {
          setTimeout(() => { throw e; });
        }
      }
    },
    channel(tag, id, message) {
      if (tag !== load) return;
      const cb = channels.get(id);
      if (!cb) return;
      channels.delete(id);
      cb(message);
    },
  });
  // The window-drag attribute: a press of the first button on an element that carries it
  // moves the window, a double press toggles maximising. Only the element itself counts, so
  // a button inside a drag region stays a button.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    builtin('window', e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging', {}).catch(() => {});
  });

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__VELLUMARK__', Object.assign({ value: Object.freeze(iface) }, fixed));
  Object.defineProperty(window, '__VELLUMARK_NATIVE__', Object.assign({ value: native }, fixed));
})();
)JS";

namespace {

// The load text is later pasted unescaped between quotes by reply_script and channel_script.
// Allowing nothing but 0-9 and a-f means no quote or backslash can end that literal early.
// Upper-case digits are refused too, since the script writes lower case.
bool valid_load(std::string_view load) {
  if (load.size() != 32) return false;
  for (char c : load)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The page numbers its calls from 1; a number JavaScript cannot hold exactly is no call of
// the injected script.
constexpr std::int64_t kLargestCallId = (std::int64_t{1} << 53) - 1;

// Gives a tag only when both parts are present and well formed. A fraction such as 1.5 fails
// is_number_integer.
std::optional<PageCallTag> read_tag(const Json& m) {
  if (!m.is_object()) return std::nullopt;
  auto load = m.find("load");
  auto id = m.find("id");
  if (load == m.end() || !load->is_string() || id == m.end() || !id->is_number_integer())
    return std::nullopt;
  PageCallTag tag{load->get<std::string>(), 0};
  if (!valid_load(tag.load)) return std::nullopt;
  // The range check must come before the conversion to a signed number: 18446744073709551615 would
  // otherwise turn into -1. Negative numbers are held as signed and take the other branch, to be
  // refused by the check for ids below 1.
  if (id->is_number_unsigned()) {
    if (id->get<std::uint64_t>() > static_cast<std::uint64_t>(kLargestCallId)) return std::nullopt;
    tag.id = static_cast<std::int64_t>(id->get<std::uint64_t>());
  } else {
    tag.id = id->get<std::int64_t>();
  }
  if (tag.id < 1) return std::nullopt;
  return tag;
}

// A member of another type counts as missing; nothing is converted, so "cmd":7 gives none.
std::optional<std::string> string_member(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<CommandMessage> read_command_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  auto tag = read_tag(*parsed);
  // Each step runs only if the one before it succeeded, so the single test of `args` below covers
  // the tag and the name as well.
  auto name = tag ? string_member(*parsed, "cmd") : std::nullopt;
  auto args = name ? string_member(*parsed, "args") : std::nullopt;
  if (!args) return std::nullopt;
  // `args` stays text and is not parsed here, so details a parser would lose, such as a repeated
  // key, reach the command's own reader.
  return CommandMessage{std::move(*tag), std::move(*name), std::move(*args)};
}

std::optional<BuiltinMessage> read_builtin_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  auto tag = read_tag(*parsed);
  auto facility = tag ? string_member(*parsed, "facility") : std::nullopt;
  auto command = facility ? string_member(*parsed, "command") : std::nullopt;
  if (!command) return std::nullopt;
  // value() throws on anything but an object; read_tag has already established that this is one.
  // Absent arguments become {}, and so do null, a list or a text on the next line, so the call
  // still goes through without arguments.
  Json args = parsed->value("args", Json::object());
  if (!args.is_object()) args = Json::object();
  return BuiltinMessage{std::move(*tag), std::move(*facility), std::move(*command),
                        std::move(args)};
}

// All or nothing: one entry that is not a text fails the whole call, and the paths gathered before
// it are dropped. The page sends [] when no item was given, which is refused like an absent one.
Result<std::vector<std::filesystem::path>> read_drag_files(const Json& args) {
  auto item = args.find("item");
  if (item == args.end() || !item->is_array() || item->empty()) return fail("no files to drag");
  std::vector<std::filesystem::path> files;
  for (const auto& f : *item) {
    if (!f.is_string()) return fail("a file to drag is not a path");
    files.emplace_back(f.get<std::string>());
  }
  return files;
}

bool is_application_page(std::string_view uri) {
  return uri.starts_with(kApplicationPages);
}

std::string origin_for_log(std::string_view uri) {
  size_t end = uri.find("://");
  end = end == std::string_view::npos ? uri.find(':') : uri.find_first_of("/?#", end + 3);
  // When no end was found `end` is npos, and the minimum brings it back to the length of the text.
  std::string out(uri.substr(0, std::min({end, uri.size(), size_t{64}})));
  // Works byte by byte, so a line break cannot split a log line and a two-byte UTF-8 letter
  // becomes two question marks.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  return out;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<DragPicture> drag_picture(std::string_view address) {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  // The length is checked before decoding, so an oversized address costs no decoding work.
  if (!address.starts_with(kPrefix) || address.size() > kLargestDragPictureAddress)
    return std::nullopt;
  auto bytes = base64_decode(address.substr(kPrefix.size()));
  // The signature, then the first chunk: its length (13), "IHDR", the width and the height,
  // each four bytes, most significant first.
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // 24 bytes are needed: 16 of signature and chunk start, then 4 for each side. The size test
  // keeps the reads in `side` within the text.
  if (!bytes || bytes->size() < kSignature.size() + 8 || !bytes->starts_with(kSignature))
    return std::nullopt;
  auto side = [&](size_t at) {
    std::uint32_t v = 0;
    // The cast to unsigned char prevents sign extension, which would let a byte of 0x80 or more
    // overwrite the higher bytes. The bytes 00 00 01 00 give 256.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>((*bytes)[at + i]);
    return v;
  };
  const std::uint32_t width = side(kSignature.size()), height = side(kSignature.size() + 4);
  // Compared while still unsigned; once within 1 to 256, both sides fit the int they are cast to.
  if (width < 1 || height < 1 || width > kLargestDragPicture || height > kLargestDragPicture)
    return std::nullopt;
  return DragPicture{std::move(*bytes), static_cast<int>(width), static_cast<int>(height)};
}

Result<std::optional<DragPicture>> read_drag_picture(const Json& args) {
  auto image = args.find("image");
  // Success holding an empty optional, which callers must tell apart from a failed Result.
  if (image == args.end() || image->is_null()) return std::optional<DragPicture>{};
  std::optional<DragPicture> picture;
  // An image that is not a text leaves `picture` empty and meets the same refusal as a bad
  // address.
  if (image->is_string()) picture = drag_picture(image->get<std::string>());
  if (!picture) return fail("the drag picture is not a small PNG picture");
  return picture;
}

std::string reply_script(const PageCallTag& tag, const PageReply& reply) {
  // The reply is JSON text written by our own writer, which is also a JavaScript literal.
  return "window.__VELLUMARK_NATIVE__&&window.__VELLUMARK_NATIVE__.reply(\"" + tag.load + "\"," +
         std::to_string(tag.id) + "," + (reply.ok ? "true" : "false") + "," + reply.json + ");";
}

std::string event_script(std::string_view event, const Json& payload) {
  // Events carry no load tag, so whichever load is in the page when the script runs receives them.
  // Writing the name as JSON puts it in quotes and escapes it.
  return "window.__VELLUMARK_NATIVE__&&window.__VELLUMARK_NATIVE__.event(" +
         dump_compact(Json(std::string(event))) + "," + dump_compact(payload) + ");";
}

std::string channel_script(const PageCallTag& tag, std::int64_t channel, const Json& message) {
  // `channel` is the number the page chose for its callback, not the id of the call. The page
  // forgets the callback when the first message arrives, so later ones for that number are
  // ignored.
  return "window.__VELLUMARK_NATIVE__&&window.__VELLUMARK_NATIVE__.channel(\"" + tag.load + "\"," +
         std::to_string(channel) + "," + dump_compact(message) + ");";
}

}  // namespace vellumark::app
