#pragma once
// The bridge's messages and replies as values: what an extension asks (`ExtensionMessage`)
// and what the application answers (`AppReply`), the same types at the application's end of
// the socket and in the native-messaging host.
//
// Only the values live here. Each end reads and writes the wire itself (the application in
// desktop/bridge/extension_message.h, the host in native-host/messages.h) with the rules of
// its own side, and a test checks that the two agree line for line. The names are the
// bridge's own, in the namespace both ends are in; only the two ends include this header.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vellumark {

struct Hello {
  std::string browser;
  std::string version;       // "" when absent
  std::string extension_id;  // "" when absent
  bool operator==(const Hello&) const = default;
};

struct Page {
  std::string browser;
  std::string url;
  std::string title;  // "" when absent
  std::optional<std::int64_t> tab_id;
  std::optional<std::int64_t> window_id;
  bool incognito = false;
  std::int64_t ts = 0;  // the moment of the visit, in milliseconds since the Unix epoch, as
                        // the extension gives it
  std::optional<std::string> selection;
  bool operator==(const Page&) const = default;
};

// The application reads a missing browser as ""; the host refuses the message.
struct StatusRequest {
  std::string browser;
  bool operator==(const StatusRequest&) const = default;
};

// Which of the extension's own windows has the focus now: its id, or none when none of them
// has it (another application is in front, or a window the extension does not see: a
// private window, where it never runs). Sent at every change and when the port opens.
struct Focus {
  std::string browser;
  std::optional<std::int64_t> window_id;
  bool operator==(const Focus&) const = default;
};

using ExtensionMessage = std::variant<Hello, Page, StatusRequest, Focus>;

struct Status {
  bool capturing = false;
  bool send_selection = false;
  std::optional<std::string> reason;  // null while capturing, "paused" otherwise (a relay
                                      // may give a reason of its own)
  std::uint32_t protocol = 1;
  bool operator==(const Status&) const = default;
};

struct Ack {
  bool operator==(const Ack&) const = default;
};

using AppReply = std::variant<Status, Ack>;

}  // namespace vellumark
