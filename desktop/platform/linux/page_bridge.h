#pragma once
// The pages' side of the shell: the script injected at the start of every page of every
// window, which defines the page interface `window.__VELLUMARK__`, and the reading and
// writing of the messages that cross between it and the shell. Pure text work, no GTK.
//
// The page interface (every method answers with a promise; a refusal rejects it with a
// text meant for people):
//
//   invoke(cmd, args)             the application's own command `cmd` with the arguments
//                                 object `args` (default {}); resolves with the command's
//                                 JSON reply, rejects with its error text ("Command <cmd>
//                                 not found" for a name no command has).
//   listen(event, callback)       resolves to a function that stops listening once
//                                 `event.listen` is allowed; `callback({event, payload})`
//                                 for each event sent to this window.
//   emit(event, payload)          `event.emit`: the event to every window.
//   emitTo(label, event, payload) `event.emit_to`: the event to one window.
//   window.current()              a handle of this page's own window;
//   window.getAll()               handles of every window (`window.get_all_windows`);
//   window.get(label)             the handle of the window with that label, or null.
//     A handle has `label` (null for current()) and minimize(), toggleMaximize(),
//     internalToggleMaximize(), isMaximized(), show(), hide(), setFocus(), close(),
//     startDragging() and setTheme(theme) ("light", "dark", null to follow the system),
//     each the window command of that name.
//   drag.startDrag({item, image}, onEvent)
//                                 `drag.start_drag`: drags the files `item` (a list of
//                                 paths) out of this window under the picture `image` (a
//                                 PNG data address, see drag_picture_png; none: the
//                                 desktop's own); `onEvent(message)` is called once when
//                                 the drag ends, with {event: "end"}.
//   builtin(facility, command, args)
//                                 any of the shell's built-in commands by facility and name.
//
// And the window-drag attribute: a press of the first button on an element carrying
// `data-drag-region` runs `window.start_dragging` of its window, a double press
// `window.internal_toggle_maximize` (elements inside it do not count).
//
// Each built-in is checked against the page permissions for the calling window: a refusal
// reads "<facility>.<command> not allowed by ACL"; a granted command this shell does not
// have reads "<facility>.<command> is not available here".
//
// Calls are tagged with their page load (a random text made when the page starts) and a
// number; a reply is settled only by the load that asked, so a reply that arrives after a
// reload is dropped. The interface object cannot be replaced or changed by the page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "desktop/platform/drag_out.h"
#include "desktop/platform/page_call.h"

namespace vellumark::app {

// The origin every page of the application is served from; calls from any other page are
// dropped.
inline constexpr std::string_view kApplicationPages = "vellumark://app/";

// The names under which the page posts its messages.
inline constexpr const char* kCommandChannel = "vellumark";
inline constexpr const char* kBuiltinChannel = "vellumarkBuiltin";

extern const char* const kPageInterfaceScript;

// Which call of which page load a message is.
struct PageCallTag {
  std::string load;  // 32 lower-case hexadecimal digits
  std::int64_t id = 0;

  bool operator==(const PageCallTag&) const = default;
};

struct CommandMessage {
  PageCallTag tag;
  std::string name;
  std::string args;  // the arguments object as the page wrote it, JSON text
};

struct BuiltinMessage {
  PageCallTag tag;
  std::string facility;
  std::string command;
  Json args;  // an object
};

// The messages as the injected script posts them; none for anything else (the message is
// then dropped: without a well-formed tag it cannot be answered).
std::optional<CommandMessage> read_command_message(std::string_view text);
std::optional<BuiltinMessage> read_builtin_message(std::string_view text);

// The files of a drag-out call (its `item`: a list of path texts, at least one).
Result<std::vector<std::filesystem::path>> read_drag_files(const Json& args);

// Whether `uri` is a page of the application's own origin.
bool is_application_page(std::string_view uri);
// The scheme and host of `uri`, at most 64 bytes: what a log line may say of a page.
std::string origin_for_log(std::string_view uri);
// Letters, digits, "-", "/", ":" and "_", at least one.
bool valid_event_name(std::string_view name);

// The largest drag picture a page may give, on each side, and its address at most.
inline constexpr int kLargestDragPicture = 256;
inline constexpr size_t kLargestDragPictureAddress = 1 << 20;
// The picture of a drag picture's address: "data:image/png;base64," and the canonical
// encoding of a PNG file whose header gives a width and a height of 1 to 256 pixels. None
// for anything else, so a page cannot make the shell decode a picture of any size.
std::optional<DragPicture> drag_picture(std::string_view address);
// The `image` of `drag.start_drag`'s arguments: none when it is absent or null; a refusal
// when it is not a drag picture's address.
Result<std::optional<DragPicture>> read_drag_picture(const Json& args);

// The scripts the shell runs in a page: settling one call, delivering an event, and the
// message of a callback channel.
std::string reply_script(const PageCallTag& tag, const PageReply& reply);
std::string event_script(std::string_view event, const Json& payload);
std::string channel_script(const PageCallTag& tag, std::int64_t channel, const Json& message);

}  // namespace vellumark::app
