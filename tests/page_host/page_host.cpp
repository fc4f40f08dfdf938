#include "tests/page_host/page_host.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/engine/engine.h"
#include "core/testing/realistic_memory.h"
#include "desktop/app/config.h"
#include "desktop/app/grab_card.h"
#include "desktop/app/window.h"
#include "desktop/bridge/bridge.h"
#include "desktop/commands/pictures/page_pictures.h"
#include "desktop/invoke/invoke_world.h"
#include "desktop/platform/linux/page_bridge.h"
#include "desktop/state/app_threads.h"
#include "tests/page_host/bridge_script.h"
#include "tests/page_host/http_server.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

HttpResponse text_response(int status, std::string text) {
  return HttpResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

// With no-store a browser asks again each time, so a repeated read of the call log or the held
// list shows the present state.
HttpResponse json_response(const OrderedJson& value) {
  return HttpResponse{200,
                      {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                      dump_compact(value)};
}

// The outcome of a control travels in the body, and the HTTP status is 200 even for a failure. An
// error gives {"ok":false,"error":"..."}; neither value nor error gives {"ok":true,"value":null}.
HttpResponse answer(std::optional<OrderedJson> value, std::optional<std::string> error = {}) {
  OrderedJson m;
  m["ok"] = !error;
  if (error)
    m["error"] = *error;
  else
    m["value"] = value ? *value : OrderedJson(nullptr);
  return json_response(m);
}

// Starting from array() matters for an empty list: a default-constructed value would be written as
// null, and a reader expecting a list would get none.
OrderedJson lines(const std::vector<std::string>& calls) {
  OrderedJson out = OrderedJson::array();
  for (const auto& c : calls) out.push_back(c);
  return out;
}

// Each of the 32 rounds adds one of 16 digits, so a token carries 128 bits. It is made anew for
// each run and reaches the test through the ready line.
std::string random_token() {
  std::random_device device;
  std::string token;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += kHex[device() % 16];
  return token;
}

// The differing bits of each pair are gathered in diff without leaving the loop early, so the time
// taken does not tell where the first difference lies. Unequal lengths return at once, which also
// refuses a request that gave no token.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A window built-in of the page interface as the stand-in shell knows it.
class WindowLog : public CallRecorder {
 public:
  void add(std::string line) { record(std::move(line)); }
};

// One call whose reply is kept back until a test releases it.
struct Held {
  std::int64_t id = 0;
  std::string cmd;
  OrderedJson args;
  std::string window;
  // Sharing ownership keeps the connection open while the answer is held back.
  std::shared_ptr<HttpExchange> exchange;
  // Filled when the command's reply arrives before its release. If the release comes first, this
  // stays empty and the send callback answers the page itself.
  std::optional<PageReply> reply;
  std::optional<HttpResponse> response;  // a picture's, when it is ready
  bool released = false;
};

// The name under which picture answers are held and released, as a command's are.
constexpr std::string_view kPicturesHeld = "pictures";

// Use goes attach, handle for each request, detach. Code that finishes on another thread must go
// through server_->post before it touches a member here.
class PageHost {
 public:
  // The lambda captures a reference parameter by reference, which binds to the World itself, so it
  // stays valid after the constructor returns for as long as the World lives.
  PageHost(World& world, std::string token)
      : world_(world),
        token_(std::move(token)),
        pictures_([&world] { return std::optional<AppHandle>(world.app); }, *world.runtime) {}

  void attach(HttpServer& server) {
    server_ = &server;
    origin_ = "http://127.0.0.1:" + std::to_string(server.port());
    host_ = "127.0.0.1:" + std::to_string(server.port());
    // Each event becomes one JSON line sent to all open streams, whatever its target. "to" carries
    // the target window, or null when the event is for everyone. The payload is written and parsed
    // again to turn it from Json into OrderedJson.
    world_.shell.on_event = [this](std::string_view event, const Json& payload,
                                   std::optional<std::string_view> to) {
      OrderedJson line;
      line["event"] = std::string(event);
      line["payload"] = OrderedJson::parse(payload.dump());
      line["to"] = to ? OrderedJson(std::string(*to)) : OrderedJson(nullptr);
      broadcast(dump_compact(line));
    };
    // Tasks the shell wants on its main thread run on the server's thread, in turn with the
    // requests, so they may touch the same state.
    world_.shell.main_thread = [this](std::function<void()> task) {
      server_->post(std::move(task));
    };
  }

  // Once the server has stopped and before it goes: the connections kept here (event
  // streams, replies held back or not sent) close with the server's io_context still there,
  // instead of deregistering from it after it is gone (which hung the host at its end while
  // a page still listened).
  void detach() {
    // Both callbacks capture this and post to the server, so they are taken off before the
    // connections are dropped.
    world_.shell.on_event = nullptr;
    world_.shell.main_thread = nullptr;
    streams_.clear();
    unanswered_.clear();
    held_.clear();
  }

  // On the server's thread.
  void handle(HttpRequest request, std::shared_ptr<HttpExchange> ex) {
    // head refers into request, which lives until this method returns. Whatever answers later has
    // to copy what it needs, as serve_picture does with the path.
    const RequestHead& head = request.head;
    if (head.header("host") != host_) return ex->respond(text_response(403, "not this host"));
    // An absent Origin passes, since browsers leave it out of ordinary page loads. When one is
    // sent it must be this host's own, port included.
    if (auto origin = head.header("origin"); !origin.empty() && origin != origin_)
      return ex->respond(text_response(403, "not this origin"));
    const std::string& path = head.path;
    const bool control =
        path == "/__invoke" || path == "/__builtin" || path.starts_with("/__test/");
    // An EventSource and a script element cannot send headers of their own, so these two addresses
    // take the token from the query. "/__test/bridge.js" also matches the control prefix; by_query
    // is looked at first, here and in the dispatch below.
    const bool by_query = path == "/__events" || path == "/__test/bridge.js";
    if (control || by_query) {
      std::string given;
      if (by_query) {
        auto it = head.query.find("token");
        if (it != head.query.end()) given = it->second;
      } else {
        given = head.header("x-vellumark-token");
      }
      if (!constant_time_equal(given, token_)) return ex->respond(text_response(403, "no token"));
    }
    if (path == "/__events") return open_events(head, ex);
    if (path == "/__test/bridge.js") return serve_bridge(head, ex);
    if (control) {
      std::optional<Json> body;
      if (head.method == "POST") {
        // An empty POST body counts as {}, so a control without arguments can be called with no
        // body. A JSON array, number or string gets 400.
        auto parsed = parse_json(request.body.empty() ? "{}" : request.body);
        if (!parsed || !parsed->is_object())
          return ex->respond(text_response(400, "the body is not a JSON object"));
        body = std::move(*parsed);
      } else if (head.method != "GET") {
        return ex->respond(text_response(405, "GET or POST"));
      }
      // The raw text goes along with the parsed body because builtin reads its message from the
      // text. For a GET the controls see an empty object.
      return route(head, request.body, body ? *body : Json::object(), ex);
    }
    if (head.method != "GET" && head.method != "HEAD")
      return ex->respond(text_response(405, "pages are read with GET"));
    if (is_picture_address(path)) return serve_picture(head, ex);
    serve_asset(path, ex);
  }

 private:
  // As the shell serves them: the embedded table's bytes, type and policy.
  void serve_asset(const std::string& path, const std::shared_ptr<HttpExchange>& ex) {
    // Browsers ask for this icon by themselves; 204 answers that there is nothing to show without
    // a failed load.
    if (path == "/favicon.ico") return ex->respond(HttpResponse{204, {}, {}});
    auto asset = find_embedded_asset(path == "/" ? std::string("/index.html") : path);
    if (!asset) return ex->respond(text_response(404, "no such page"));
    // An asset with a policy of its own keeps it; an empty one falls back to the policy of the
    // whole application.
    std::string policy =
        asset->policy.empty() ? app_config().content_security_policy : asset->policy;
    ex->respond(HttpResponse{200,
                             {{"Content-Type", std::move(asset->mime)},
                              {"Content-Security-Policy", std::move(policy)},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Cache-Control", "no-store"}},
                             std::move(asset->bytes)});
  }

  // As the shell serves them, and only to the pages of this origin: a browser says so of
  // its own loads (Sec-Fetch-Site), which a page of another site cannot change.
  void serve_picture(const RequestHead& head, const std::shared_ptr<HttpExchange>& ex) {
    // A missing header reads as an empty string and is refused as well, so a plain HTTP client has
    // to send "same-origin" itself. Refusals are logged too, as "403 <path>".
    if (head.header("sec-fetch-site") != "same-origin") {
      pictures_asked_.push_back("403 " + head.path);
      return ex->respond(text_response(403, "pictures are for the pages of this origin"));
    }
    // The entry is made before the picture is asked for, so the list of held answers shows it
    // while it is still being prepared. Its window stays empty because a picture request names
    // none.
    std::shared_ptr<Held> held;
    if (holding_.contains(std::string(kPicturesHeld))) {
      OrderedJson args;
      args["path"] = head.path;
      held = std::make_shared<Held>(
          Held{next_held_++, std::string(kPicturesHeld), std::move(args), "", ex});
      held_.push_back(held);
    }
    // path is copied into the callback since head is gone by the time it may run. The inner post
    // brings the result back to the server's thread, where the log and the held entry may be
    // changed.
    pictures_.serve(head.path, [this, ex, held, path = head.path](
                                   std::optional<EmbeddedAsset> picture) {
      server_->post([this, ex, held, path, picture = std::move(picture)]() mutable {
        // Logged when the picture is ready, before any hold is considered. The log therefore
        // follows the order of completion, and a held picture can already show as "200 <path>"
        // while its page still waits.
        pictures_asked_.push_back((picture ? "200 " : "404 ") + path);
        HttpResponse r = picture ? HttpResponse{200,
                                                {{"Content-Type", std::move(picture->mime)},
                                                 {"X-Content-Type-Options", "nosniff"},
                                                 {"Cache-Control", "no-store"}},
                                                std::move(picture->bytes)}
                                 : text_response(404, "no such picture");
        // If the release came before the picture was ready, the entry is marked released and the
        // answer goes straight out below.
        if (held && !held->released) {
          held->response = std::move(r);
          return;
        }
        ex->respond(std::move(r));
      });
    });
  }

  // A value that is no string, such as a missing one, null or a number, stands for the main
  // window. A string has to be one of the configured page windows; an unknown label gives nullopt,
  // which callers turn into 400.
  std::optional<std::string> window_of(const Json& value) {
    const std::string label =
        value.is_string() ? value.get<std::string>() : std::string(kMainWindow);
    const auto& windows = app_config().page_windows;
    if (std::find(windows.begin(), windows.end(), label) == windows.end()) return std::nullopt;
    return label;
  }

  // Unlike the other users of window_of, this does not fall back to the main window: without
  // "window" in the query the script is built with no label.
  void serve_bridge(const RequestHead& head, const std::shared_ptr<HttpExchange>& ex) {
    std::optional<std::string> label;
    if (auto it = head.query.find("window"); it != head.query.end()) {
      label = window_of(Json(it->second));
      if (!label) return ex->respond(text_response(400, "no such window"));
    }
    ex->respond(HttpResponse{
        200,
        {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
        bridge_script(token_, label)});
  }

  void open_events(const RequestHead& head, const std::shared_ptr<HttpExchange>& ex) {
    auto it = head.query.find("window");
    auto label = window_of(it == head.query.end() ? Json() : Json(it->second));
    if (!label) return ex->respond(text_response(400, "no such window"));
    streams_.push_back(ex);
    // Runs when the stream closes and takes it off the list. It captures the bare pointer, used
    // for comparison alone, because a shared_ptr kept in the exchange's own callback would hold
    // that exchange alive.
    ex->open_stream([this, raw = ex.get()] {
      std::erase_if(streams_, [raw](const auto& s) { return s.get() == raw; });
    });
  }

  // Events can be raised on any thread, so the walk over streams_ is posted to the one thread that
  // changes it.
  void broadcast(std::string line) {
    server_->post([this, line = std::move(line)] {
      for (const auto& s : streams_) s->send_event(line);
    });
  }

  void route(const RequestHead& head, const std::string& request_body, const Json& body,
             const std::shared_ptr<HttpExchange>& ex) {
    const std::string& path = head.path;
    // A missing key and a value of another type look the same to the callers: {"cmd": 5} is
    // answered like {}, with "hold needs a cmd".
    auto text = [&body](const char* key) -> std::optional<std::string> {
      auto it = body.find(key);
      if (it == body.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    if (path == "/__invoke") return invoke(body, ex);
    if (path == "/__builtin") return ex->respond(builtin(request_body, body));
    if (path == "/__test/calls") return ex->respond(answer(calls()));
    if (path == "/__test/clear") {
      clear();
      return ex->respond(answer(std::nullopt));
    }
    if (path == "/__test/answer") {
      auto set = set_answer(body);
      return ex->respond(set ? answer(std::nullopt) : answer(std::nullopt, set.error().message));
    }
    if (path == "/__test/hold") {
      auto cmd = text("cmd");
      if (!cmd) return ex->respond(answer(std::nullopt, "hold needs a cmd"));
      // The hold stays in force for later calls of this name until it is released by cmd. The name
      // "pictures" holds picture answers instead.
      holding_.insert(*cmd);
      return ex->respond(answer(std::nullopt));
    }
    if (path == "/__test/held") {
      auto it = head.query.find("cmd");
      OrderedJson list = OrderedJson::array();
      // The list runs from the oldest call to the newest. A test can wait until "answered" is
      // true, which means the command has finished and its reply is kept here, and then release
      // it.
      for (const auto& h : held_) {
        if (h->released || (it != head.query.end() && h->cmd != it->second)) continue;
        OrderedJson item;
        item["id"] = h->id;
        item["cmd"] = h->cmd;
        item["args"] = h->args;
        item["window"] = h->window;
        item["answered"] = h->reply.has_value() || h->response.has_value();
        list.push_back(item);
      }
      return ex->respond(answer(list));
    }
    if (path == "/__test/release") return ex->respond(release(body));
    if (path == "/__test/fail") {
      auto cmd = text("cmd");
      if (!cmd) return ex->respond(answer(std::nullopt, "fail needs a cmd"));
      // With an error text the command fails from now on; without one the failure is lifted.
      if (auto error = text("error"))
        failing_[*cmd] = *error;
      else
        failing_.erase(*cmd);
      return ex->respond(answer(std::nullopt));
    }
    if (path == "/__test/emit") {
      auto event = text("event");
      if (!event) return ex->respond(answer(std::nullopt, "emit needs an event"));
      const Json payload = body.value("payload", Json(nullptr));
      // A missing payload is sent as null. With "to" the event goes to that window, otherwise to
      // all.
      Result<void> sent = text("to") ? world_.shell.emit_to(*text("to"), *event, payload)
                                     : world_.shell.emit(*event, payload);
      return ex->respond(sent ? answer(std::nullopt) : answer(std::nullopt, sent.error().message));
    }
    if (path == "/__test/kv") return ex->respond(kv(head, body));
    if (path == "/__test/grab_card") {
      auto id = body.find("id");
      if (id == body.end() || !id->is_number_integer())
        return ex->respond(answer(std::nullopt, "grab_card needs an event id"));
      // As the enrich worker does after a screenshot's words were read.
      show_grab_card(world_.app, id->get<std::int64_t>());
      return ex->respond(answer(std::nullopt));
    }
    ex->respond(text_response(404, "no such control"));
  }

  // Steps run in a fixed order: check, log, forced failure, hold, send. A malformed call gets 400
  // and leaves no trace in the log, while a call made to fail is logged but not run.
  void invoke(const Json& body, const std::shared_ptr<HttpExchange>& ex) {
    auto cmd = body.find("cmd");
    if (cmd == body.end() || !cmd->is_string())
      return ex->respond(text_response(400, "a call is {cmd, args, window}"));
    // The empty object stands in for a missing key alone. An explicit null is returned as null and
    // refused on the next line.
    const Json args = body.value("args", Json::object());
    if (!args.is_object()) return ex->respond(text_response(400, "args is not an object"));
    auto window = window_of(body.value("window", Json()));
    if (!window) return ex->respond(text_response(400, "no such window"));
    const std::string name = cmd->get<std::string>();
    OrderedJson logged;
    logged["cmd"] = name;
    logged["args"] = OrderedJson::parse(args.dump());
    logged["window"] = *window;
    invoked_.push_back(logged);
    // This comes before the hold, so a command that is both failed and held fails at once and does
    // not appear among the held calls.
    if (auto f = failing_.find(name); f != failing_.end())
      return ex->respond(answer(std::nullopt, f->second));

    // Must exist before send, because the callback captures it and the reply may come at any
    // moment after. Holding delays the reply alone: the command itself runs and its effects are
    // visible.
    std::shared_ptr<Held> held;
    if (holding_.contains(name)) {
      held = std::make_shared<Held>(Held{next_held_++, name, logged["args"], *window, ex});
      held_.push_back(held);
    }
    send(world_, PageCall{name, dump_compact(args), *window, {}},
         [this, ex, held](std::optional<PageReply> reply) {
           server_->post([this, ex, held, reply = std::move(reply)] {
             if (!reply) {
               // Never answered (a restart): the page's call stays open, as in the application.
               unanswered_.push_back(ex);
               return;
             }
             if (held && !held->released) {
               held->reply = *reply;
               return;
             }
             ex->respond(reply_response(*reply));
           });
         });
  }

  static HttpResponse reply_response(const PageReply& reply) {
    // A value is the dispatcher's own JSON text, passed on as it is: read and written again,
    // a reply of megabytes (a long thread) cost this host more than the command took.
    if (reply.ok)
      return HttpResponse{200,
                          {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                          R"({"ok":true,"value":)" + reply.json + "}"};
    // The error reaches the page as plain text whatever its form. A JSON string is unwrapped, so
    // "\"gone\"" becomes gone; another JSON value is written out as text; text that does not parse
    // is used as it stands.
    auto value = parse_ordered_json(reply.json);
    OrderedJson v = value ? *value : OrderedJson(reply.json);
    if (reply.ok) return answer(v);
    return answer(std::nullopt, v.is_string() ? v.get<std::string>() : v.dump());
  }

  HttpResponse release(const Json& body) {
    auto send_one = [this](const std::shared_ptr<Held>& h) {
      // Set before the reply is looked at: when none has come yet nothing is sent here, and the
      // callback sees the flag later and responds itself.
      h->released = true;
      if (h->reply) h->exchange->respond(reply_response(*h->reply));
      if (h->response) h->exchange->respond(std::move(*h->response));
    };
    // An id lets one call go and leaves the hold on its command in force. It is looked at before
    // cmd, so it decides when both are given.
    if (auto id = body.find("id"); id != body.end() && id->is_number_integer()) {
      for (const auto& h : held_)
        if (h->id == id->get<std::int64_t>() && !h->released) {
          send_one(h);
          // Erasing invalidates the loop's iterators, so the method returns right after it.
          forget_released();
          return answer(std::nullopt);
        }
      return answer(std::nullopt, "no call is held with that id");
    }
    if (auto cmd = body.find("cmd"); cmd != body.end() && cmd->is_string()) {
      // Releasing by name ends the hold first and then lets go all calls kept under it. It
      // succeeds even when none is held.
      holding_.erase(cmd->get<std::string>());
      for (const auto& h : held_)
        if (h->cmd == cmd->get<std::string>() && !h->released) send_one(h);
      forget_released();
      return answer(std::nullopt);
    }
    return answer(std::nullopt, "release needs an id or a cmd");
  }

  // A released call whose reply has not come yet stays referenced by its send callback.
  void forget_released() {
    std::erase_if(held_, [](const auto& h) { return h->released; });
  }

  // The message is the one the page interface posts to the real shell, with the window.
  HttpResponse builtin(const std::string& text, const Json& body) {
    auto message = read_builtin_message(text);
    auto window = window_of(body.value("window", Json()));
    if (!message || !window)
      return text_response(400, "a built-in call is {load, id, facility, command, args, window}");
    if (auto allowed =
            app_config().page_permissions.check(message->facility, message->command, *window, true);
        !allowed)
      return answer(std::nullopt, allowed.error().message);
    Result<OrderedJson> outcome = run_builtin(*message, *window);
    return outcome ? answer(*outcome) : answer(std::nullopt, outcome.error().message);
  }

  std::vector<std::string> existing_windows() {
    std::vector<std::string> out;
    for (auto label : {kGrabCardWindow, kMainWindow, kQuickWindow})
      if (world_.shell.window_exists(label)) out.emplace_back(label);
    return out;
  }

  // A command that belongs to no branch falls through to the failure at the end. The window branch
  // differs: a command it has no action for is still logged and answers null.
  Result<OrderedJson> run_builtin(const BuiltinMessage& m, const std::string& caller) {
    const std::string& facility = m.facility;
    const std::string& command = m.command;
    const Json& args = m.args;
    auto text = [&args](const char* key) -> std::optional<std::string> {
      auto it = args.find(key);
      if (it == args.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    if (facility == "event") {
      auto event = text("event");
      if (!event || !valid_event_name(*event)) return fail("not an event name");
      const Json payload = args.value("payload", Json(nullptr));
      if (command == "listen") {
        // Counts listeners per window and event. After two listens and one unlisten the count is 1
        // and the entry stays; the second unlisten brings it to 0 and removes it, so calls() lists
        // just what is still listened to.
        ++listening_[caller + " " + *event];
        return OrderedJson(nullptr);
      }
      if (command == "unlisten") {
        if (auto it = listening_.find(caller + " " + *event);
            it != listening_.end() && --it->second == 0)
          listening_.erase(it);
        return OrderedJson(nullptr);
      }
      if (command == "emit") {
        if (auto sent = world_.shell.emit(*event, payload); !sent) return fail(sent.error());
        return OrderedJson(nullptr);
      }
      if (command == "emit_to") {
        auto target = text("target");
        if (!target) return fail("no window to send the event to");
        if (auto sent = world_.shell.emit_to(*target, *event, payload); !sent)
          return fail(sent.error());
        return OrderedJson(nullptr);
      }
    } else if (facility == "window") {
      if (command == "get_all_windows") {
        OrderedJson labels = OrderedJson::array();
        for (const auto& l : existing_windows()) labels.push_back(l);
        return labels;
      }
      // A command without a label is meant for the window that made it.
      const std::string target = text("label").value_or(caller);
      if (!world_.shell.window_exists(target)) return fail("no window " + target);
      std::string line = command + " " + target;
      if (command == "set_theme") line += " " + args.value("theme", Json(nullptr)).dump();
      // A question changes nothing, so it is answered before the line is added and leaves the log
      // as it was.
      if (command == "is_maximized") return OrderedJson(maximised_.contains(target));
      windows_.add(line);
      if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
        // erase returns 0 when the window was not in the set, which is when it has to be added, so
        // one line serves both directions of the toggle.
        if (!maximised_.erase(target)) maximised_.insert(target);
      } else if (command == "show") {
        world_.shell.show_window(target);
      } else if (command == "hide") {
        world_.shell.hide_window(target);
      } else if (command == "set_focus") {
        world_.shell.focus_window(target);
      } else if (command == "close") {
        // The main window closes as its close button closes it; the others go.
        if (target == kMainWindow)
          on_window_event(world_.app, WindowEvent{target, WindowEvent::Kind::close_requested, {}});
        else
          world_.shell.close_window(target);
      }
      return OrderedJson(nullptr);
    } else if (facility == "drag" && command == "start_drag") {
      // Files and picture are both read before the drag starts, so an unreadable argument leaves
      // no drag behind.
      auto files = read_drag_files(args);
      if (!files) return fail(files.error());
      auto picture = read_drag_picture(args);
      if (!picture) return fail(picture.error());
      if (auto started = world_.drag.start_drag(caller, *files, *picture); !started)
        return fail(started.error());
      // The stand-in's drag ends at once.
      if (auto channel = args.find("channel");
          channel != args.end() && channel->is_number_integer()) {
        // The end of the drag goes out over the event streams, with "channel" and "load" to
        // address the waiting callback where an event has a name. Without an integer channel
        // nothing is sent.
        OrderedJson end;
        end["channel"] = channel->get<std::int64_t>();
        end["load"] = m.tag.load;
        end["message"] = OrderedJson{{"event", "end"}};
        broadcast(dump_compact(end));
      }
      return OrderedJson(nullptr);
    }
    return fail(facility + "." + command + " is not available here");
  }

  OrderedJson calls() {
    OrderedJson out;
    out["shell"] = lines(world_.shell.calls());
    out["opener"] = lines(world_.opener.calls());
    out["previewer"] = lines(world_.previewer.calls());
    out["clipboard"] = lines(world_.clipboard.calls());
    out["dialogs"] = lines(world_.dialogs.calls());
    out["drag"] = lines(world_.drag.calls());
    out["panes"] = lines(world_.panes.calls());
    out["window"] = lines(windows_.calls());
    OrderedJson listening = OrderedJson::array();
    // Names come out sorted, being map keys. The counts are left out, so two listeners to one
    // event show as one entry.
    for (const auto& [what, count] : listening_) listening.push_back(what);
    out["listening"] = listening;
    out["invoke"] = invoked_;
    out["pictures"] = pictures_asked_;
    OrderedJson visible = OrderedJson::array();
    for (const auto& l : existing_windows())
      if (world_.shell.window_visible(l)) visible.push_back(l);
    out["visible"] = visible;
    return out;
  }

  void clear() {
    world_.shell.clear_calls();
    world_.opener.clear_calls();
    world_.previewer.clear_calls();
    world_.clipboard.clear_calls();
    world_.dialogs.clear_calls();
    world_.drag.clear_calls();
    world_.panes.clear_calls();
    windows_.clear_calls();
    invoked_ = OrderedJson::array();
    pictures_asked_ = OrderedJson::array();
  }

  // Values are stored as they are read, so when a later key is refused the earlier ones have
  // already taken effect.
  Result<void> set_answer(const Json& body) {
    auto who = body.find("who");
    if (who == body.end() || !who->is_string()) return fail("answer needs who");
    const std::string name = who->get<std::string>();
    // Tells three cases apart: missing or null gives an empty optional, a text gives its value,
    // and anything else is an error.
    auto optional_text = [&body](const char* key) -> Result<std::optional<std::string>> {
      auto it = body.find(key);
      if (it == body.end() || it->is_null()) return std::optional<std::string>();
      if (!it->is_string()) return fail(std::string(key) + " is not a text");
      return std::optional<std::string>(it->get<std::string>());
    };
    auto paths = [](const Json& list) -> Result<std::vector<fs::path>> {
      std::vector<fs::path> out;
      if (!list.is_array()) return fail("not a list of paths");
      for (const auto& p : list) {
        if (!p.is_string()) return fail("not a list of paths");
        out.emplace_back(p.get<std::string>());
      }
      return out;
    };
    if (name == "opener" || name == "previewer" || name == "drag") {
      // For these three a missing "fail" clears an earlier failure, so a body that sets just
      // "installed" also makes the opener succeed again. Clipboard and dialogs below change just
      // the keys that are present.
      auto f = optional_text("fail");
      if (!f) return fail(f.error());
      if (name == "opener") world_.opener.fail_with = *f;
      if (name == "previewer") world_.previewer.fail_with = *f;
      if (name == "drag") world_.drag.fail_with = *f;
      if (name == "opener" && body.contains("installed")) {
        // The [] of a const Json needs the key to exist, which the contains check above
        // guarantees.
        auto ids = body["installed"];
        if (!ids.is_array()) return fail("installed is not a list");
        world_.opener.installed.clear();
        for (const auto& id : ids)
          if (id.is_string()) world_.opener.installed.push_back(id.get<std::string>());
      }
      return {};
    }
    if (name == "clipboard") {
      // Commands may use the clipboard from other threads, so the lock is held over both changes
      // and a reader sees them together.
      std::lock_guard lock(world_.clipboard.mutex);
      if (body.contains("text")) {
        auto t = optional_text("text");
        if (!t) return fail(t.error());
        world_.clipboard.text = *t;
      }
      if (body.contains("failWrite")) {
        auto f = optional_text("failWrite");
        if (!f) return fail(f.error());
        world_.clipboard.fail_write = *f;
      }
      return {};
    }
    if (name == "dialogs") {
      std::lock_guard lock(world_.dialogs.mutex);
      if (body.contains("open")) {
        auto chosen = paths(body["open"]);
        if (!chosen) return fail(chosen.error());
        world_.dialogs.open_answer = *chosen;
      }
      if (body.contains("save")) {
        auto s = optional_text("save");
        if (!s) return fail(s.error());
        // A path text sets the answer and null removes it.
        world_.dialogs.save_answer = *s ? std::optional<fs::path>(**s) : std::nullopt;
      }
      return {};
    }
    return fail("no stand-in " + name);
  }

  // GET reads the key named in the query, and an unknown key answers null. Other calls write:
  // {"key":"a","value":"b"} stores b under a, and a null or missing value removes the row. The
  // engine stays locked until the method returns, so no command changes the store in between.
  HttpResponse kv(const RequestHead& head, const Json& body) {
    auto e = world_.app.state->engine->lock();
    if (head.method == "GET") {
      auto it = head.query.find("key");
      if (it == head.query.end()) return answer(std::nullopt, "kv needs a key");
      auto value = e->store().kv_get(it->second);
      if (!value) return answer(std::nullopt, value.error().message);
      return answer(*value ? OrderedJson(**value) : OrderedJson(nullptr));
    }
    auto key = body.find("key");
    if (key == body.end() || !key->is_string()) return answer(std::nullopt, "kv needs a key");
    auto value = body.find("value");
    Result<void> done;
    if (value == body.end() || value->is_null()) {
      // Removing a key that is not there succeeds too, as a DELETE that matches no row is no
      // error.
      auto removed =
          e->store().conn().execute("DELETE FROM kv WHERE key = ?", key->get<std::string>());
      if (!removed) done = fail(removed.error());
    } else if (value->is_string()) {
      done = e->store().kv_set(key->get<std::string>(), value->get<std::string>());
    } else {
      done = fail("a value is a text or null");
    }
    return done ? answer(std::nullopt) : answer(std::nullopt, done.error().message);
  }

  World& world_;
  std::string token_;
  PagePictures pictures_;
  // Null until attach, which therefore has to come before the first request.
  HttpServer* server_ = nullptr;
  std::string origin_;
  std::string host_;
  std::vector<std::shared_ptr<HttpExchange>> streams_;
  // Exchanges of calls that got no reply. Keeping them here holds their connections open until
  // detach.
  std::vector<std::shared_ptr<HttpExchange>> unanswered_;
  std::vector<std::shared_ptr<Held>> held_;
  std::set<std::string> holding_;
  std::map<std::string, std::string> failing_;
  // Commands and pictures draw from the same count, so an id names one held answer whatever its
  // kind.
  std::int64_t next_held_ = 1;
  OrderedJson invoked_ = OrderedJson::array();
  OrderedJson pictures_asked_ = OrderedJson::array();  // "<status> <path>", as answered
  WindowLog windows_;
  // "<window> <event>" and how many listeners of that page listen to it.
  std::map<std::string, int> listening_;
  std::set<std::string> maximised_;
};

// Seeded events go in before generated ones, and both can be asked for in one run. The first error
// ends the work and stops the host from starting.
Result<void> fill(World& w, const PageHostCommandLine& line) {
  if (line.seed) {
    auto events = read_events_file(*line.seed);
    if (!events) return fail(events.error());
    if (auto recorded = record_events(w, std::move(*events)); !recorded) return recorded;
  }
  if (line.generate) {
    testing::RealisticMemoryOptions o;
    o.count = *line.generate;
    // The newest generated event lies one minute before the world's own clock, so none is in its
    // future.
    o.newest = w.clock.now_utc() - std::chrono::minutes(1);
    if (const char* home = std::getenv("HOME"); home && *home) o.home = home;
    if (auto recorded = record_events(w, testing::realistic_memory(o)); !recorded) return recorded;
  }
  // Runs once, after both sources are recorded, and is skipped for a world without new events.
  if (line.seed || line.generate) run_library_pass(w);
  if (line.update_version) {
    *w.app.state->update_ready.lock() = *line.update_version;
    *w.app.state->update_notes.lock() = line.update_notes;
  }
  return {};
}

}  // namespace

std::string page_host_usage() {
  return "usage: vm-page-host DATA_DIR [--seed EVENTS_JSON] [--generate N] "
         "[--update VERSION NOTES] [--browser-bridge]";
}

// Options may stand before or after the data folder, and a repeated option keeps its last value.
// Whatever follows an option that takes a value is that value, even when it begins with "--".
Result<PageHostCommandLine> parse_page_host_command_line(std::span<const std::string> args) {
  PageHostCommandLine line;
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto needs = [&](std::size_t n) -> Result<void> {
      // i is the option's own place. With three arguments, "--update" at 1 and n = 2, 1 + 2 >= 3
      // reports that two values are needed, before args is read past its end.
      if (i + n >= args.size())
        return fail(a + " needs " +
                    (n == 1 ? std::string("a value") : std::to_string(n) + " values"));
      return {};
    };
    if (a == "--seed") {
      if (auto ok = needs(1); !ok) return fail(ok.error());
      line.seed = fs::path(args[++i]);
    } else if (a == "--generate") {
      if (auto ok = needs(1); !ok) return fail(ok.error());
      const std::string& n = args[++i];
      std::size_t count = 0;
      auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), count);
      // from_chars stops at the first character that does not fit, so both tests are needed. "12a"
      // converts 12 but leaves ptr at the a; "-1", an empty text and a number too large for size_t
      // set ec.
      if (ec != std::errc() || ptr != n.data() + n.size())
        return fail("--generate needs a number of events, not " + n);
      line.generate = count;
    } else if (a == "--update") {
      if (auto ok = needs(2); !ok) return fail(ok.error());
      line.update_version = args[++i];
      line.update_notes = args[++i];
    } else if (a == "--browser-bridge") {
      line.browser_bridge = true;
    } else if (a.starts_with("--")) {
      return fail("unknown option " + a);
    } else {
      plain.push_back(a);
    }
  }
  if (plain.size() != 1) return fail("one data folder is needed");
  line.data_dir = plain[0];
  return line;
}

// Returns 1 when something fails before the server runs and 0 after it was stopped. Locals go in
// reverse order of declaration, which lets the server go before the host it calls and both before
// the world.
int run_page_host(const PageHostCommandLine& line, std::ostream& out, std::ostream& err) {
  if (!std::getenv("VELLUMARK_TEST_STORE_KEY")) {
    err << "vm-page-host: VELLUMARK_TEST_STORE_KEY is required (the keyring is never used)\n";
    return 1;
  }
  // SIGTERM and SIGINT are taken by a thread of their own, so every thread made after this
  // one leaves them to it.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // A new thread inherits this mask, so it has to be set before open_world or anything else can
  // start one. A signal that comes before the waiting thread is ready stays pending until sigwait
  // takes it.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto world = open_world(line.data_dir);
  if (!world) {
    err << "vm-page-host: " << to_string(world.error()) << '\n';
    return 1;
  }
  if (auto filled = fill(**world, line); !filled) {
    err << "vm-page-host: " << to_string(filled.error()) << '\n';
    return 1;
  }
  // The quitting flag ends the bridge's threads, and takes its socket file away, before the
  // world they use goes.
  struct StopBridge {
    // Stays null without the browser bridge, and the destructor then does nothing.
    World* world = nullptr;
    StopBridge() = default;
    StopBridge(const StopBridge&) = delete;
    StopBridge& operator=(const StopBridge&) = delete;
    ~StopBridge() {
      if (!world) return;
      world->app.state->quitting->store(true);
      // One deadline serves both joins: if the first takes three seconds, two are left for the
      // second.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      world->app.state->threads->join(StopStage::makers, until);
      world->app.state->threads->join(StopStage::recorders, until);
    }
  } stop_bridge;
  if (line.browser_bridge) {
    // Set before the start, so a bridge that fails partway is also shut down when the function
    // returns.
    stop_bridge.world = world->get();
    if (auto started = start_browser_bridge((*world)->app); !started) {
      err << "vm-page-host: " << to_string(started.error()) << '\n';
      return 1;
    }
  }
  // As the application shows it at a start without --background.
  (*world)->shell.show_window(kMainWindow);
  (*world)->shell.clear_calls();
  std::mutex err_mutex;
  (*world)->observe_actions([&err, &err_mutex](std::string_view who, const std::string& action) {
    // One line per action, as vm-invoke prints them; a test shows them when it fails.
    std::lock_guard lock(err_mutex);
    err << who << ": " << action << '\n';
  });
  const std::string token = random_token();
  PageHost host(**world, token);
  auto server = HttpServer::listen([&host](HttpRequest request, std::shared_ptr<HttpExchange> ex) {
    host.handle(std::move(request), std::move(ex));
  });
  if (!server) {
    err << "vm-page-host: " << to_string(server.error()) << '\n';
    return 1;
  }
  // The port is known once listen has succeeded, and handle depends on what attach sets, so this
  // stands between listen and run.
  host.attach(**server);
  HttpServer* s = server->get();
  std::thread([s, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    s->stop();
  }).detach();
  // The test that started the host holds its standard input: when the test ends, so does
  // the host, even when the test could not stop it.
  std::thread([s] {
    char c;
    // What is read is thrown away. End of input returns 0 and an error -1, and both end the loop;
    // a host started with its input from /dev/null therefore stops at once.
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    s->stop();
  }).detach();

  OrderedJson ready;
  ready["port"] = s->port();
  ready["token"] = token;
  out << dump_compact(ready) << '\n';
  // Output to a pipe is buffered, and without the flush the waiting test would not see the port.
  // The line is written after listen succeeded, so the port in it is already taken.
  out.flush();
  // Blocks until one of the two threads above calls stop, and handles the requests on this thread.
  s->run();
  // The calls still running answer into the stopped server (where nothing runs any more),
  // never into a host that is gone.
  (*world)->calls->stop(std::chrono::seconds(5));
  (*world)->runtime->stop(std::chrono::seconds(5));
  // Comes after both stops, since a call still running could otherwise use the callbacks and lists
  // while they are being cleared.
  host.detach();
  return 0;
}

int page_host_main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto line = parse_page_host_command_line(args);
  if (!line) {
    std::cerr << "vm-page-host: " << line.error().message << '\n' << page_host_usage() << '\n';
    // A wrong command line gives 2, which sets it apart from the 1 of a host that could not start.
    return 2;
  }
  return run_page_host(*line, std::cout, std::cerr);
}

}  // namespace vellumark::app
