#include "desktop/invoke/invoke.h"

#include <condition_variable>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>

#include "core/base/json.h"
#include "desktop/app/config.h"
#include "desktop/commands/dispatcher/reply.h"
#include "desktop/commands/table.h"
#include "desktop/invoke/invoke_world.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// Whole lines to one stream from any thread.
class LineSink {
 public:
  explicit LineSink(std::ostream& out) : out_(out) {}
  void line(std::string_view text) {
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

int run_call(World& w, const InvokeCommandLine& line, std::ostream& out) {
  std::promise<std::optional<PageReply>> reply;
  auto future = reply.get_future();
  auto promise = std::make_shared<std::promise<std::optional<PageReply>>>(std::move(reply));
  send(w, PageCall{line.command, line.args, line.window, {}},
       [promise](std::optional<PageReply> r) { promise->set_value(std::move(r)); });
  const std::optional<PageReply> r = future.get();
  if (!r) {
    out << "(no answer)\n";
    return 0;
  }
  if (r->ok) {
    out << r->json << '\n';
    return 0;
  }
  auto text = parse_json(r->json);
  out << (text && text->is_string() ? text->get<std::string>() : r->json) << '\n';
  return 1;
}

int run_serve(World& w, std::istream& in, LineSink& out) {
  w.shell.on_event = [&out](std::string_view event, const Json& payload,
                            std::optional<std::string_view> to) {
    OrderedJson line;
    line["event"] = std::string(event);
    line["payload"] = payload;
    line["to"] = to ? OrderedJson(std::string(*to)) : OrderedJson(nullptr);
    out.line(dump_compact(line));
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t open_calls = 0;
  std::string text;
  while (std::getline(in, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = parse_json(text);
    OrderedJson id = nullptr;
    if (request && request->is_object() && request->contains("id")) id = (*request)["id"];
    if (!request || !request->is_object() || !request->contains("cmd") ||
        !(*request)["cmd"].is_string()) {
      OrderedJson bad;
      bad["id"] = id;
      bad["ok"] = false;
      bad["error"] = "a request is {\"id\", \"cmd\", \"args\", \"window\"}";
      out.line(dump_compact(bad));
      continue;
    }
    PageCall call;
    call.name = (*request)["cmd"].get<std::string>();
    call.args = request->contains("args") ? dump_compact((*request)["args"]) : "{}";
    call.window = request->value("window", std::string("main"));
    {
      std::lock_guard lock(mutex);
      ++open_calls;
    }
    // An immediate command has run (and answered, but for one that never does) before the
    // next line is read, so its answers keep the order of the requests.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> immediate_ran;
    if (!hands_work_on(w.dispatcher, call.name)) immediate_ran = ran->get_future();
    send(w, std::move(call), [&, id, ran](std::optional<PageReply> reply) {
      if (reply) {
        OrderedJson line;
        line["id"] = id;
        line["ok"] = reply->ok;
        auto value = parse_ordered_json(reply->json);
        line[reply->ok ? "value" : "error"] = value ? *value : OrderedJson(reply->json);
        out.line(dump_compact(line));
      }
      {
        std::lock_guard lock(mutex);
        --open_calls;
        cv.notify_all();
      }
      ran->set_value();
    });
    if (immediate_ran.valid()) immediate_ran.wait();
  }
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return open_calls == 0; });
  w.shell.on_event = nullptr;
  return 0;
}

}  // namespace

std::string invoke_usage() {
  return "usage: vm-invoke DATA_DIR COMMAND [ARGS_JSON] [--window LABEL] [--seed EVENTS_JSON]\n"
         "       vm-invoke --serve DATA_DIR [--seed EVENTS_JSON]\n"
         "       vm-invoke --list | --asset KEY | --csp KEY";
}

Result<InvokeCommandLine> parse_invoke_command_line(std::span<const std::string> args) {
  InvokeCommandLine line;
  std::vector<std::string> plain;
  bool serve = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* option) -> Result<std::string> {
      if (i + 1 >= args.size()) return fail(std::string(option) + " needs a value");
      return args[++i];
    };
    if (a == "--window" || a == "--seed" || a == "--asset" || a == "--csp") {
      auto v = value(a.c_str());
      if (!v) return fail(v.error());
      if (a == "--window") line.window = *v;
      if (a == "--seed") line.seed = fs::path(*v);
      if (a == "--asset") line.action = InvokeCommandLine::Action::asset, line.key = *v;
      if (a == "--csp") line.action = InvokeCommandLine::Action::csp, line.key = *v;
    } else if (a == "--serve") {
      serve = true;
    } else if (a == "--list") {
      line.action = InvokeCommandLine::Action::list;
    } else if (a.starts_with("--")) {
      return fail("unknown option " + a);
    } else {
      plain.push_back(a);
    }
  }
  using Action = InvokeCommandLine::Action;
  if (line.action == Action::list || line.action == Action::asset || line.action == Action::csp) {
    if (!plain.empty() || serve) return fail("this option takes no data folder");
    return line;
  }
  if (serve) {
    if (plain.size() != 1) return fail("--serve takes one data folder");
    line.action = Action::serve;
    line.data_dir = plain[0];
    return line;
  }
  if (plain.size() < 2 || plain.size() > 3) return fail("a data folder and a command are needed");
  line.data_dir = plain[0];
  line.command = plain[1];
  if (plain.size() == 3) line.args = plain[2];
  return line;
}

int run_invoke(const InvokeCommandLine& line, std::istream& in, std::ostream& out,
               std::ostream& err) {
  using Action = InvokeCommandLine::Action;
  if (line.action == Action::list) {
    const CommandTable table = command_table();
    for (const auto& c : table.commands()) out << c.name << ' ' << mode_name(c.mode) << '\n';
    return 0;
  }
  if (line.action == Action::asset || line.action == Action::csp) {
    auto asset = app_config().page_asset(line.key);
    if (!asset) {
      err << "vm-invoke: no page asset " << line.key << '\n';
      return 1;
    }
    if (line.action == Action::asset)
      out.write(asset->bytes.data(), static_cast<std::streamsize>(asset->bytes.size()));
    else
      out << asset->policy << '\n';
    return 0;
  }
  LineSink errors(err);
  auto world = open_world(line.data_dir);
  if (!world) {
    err << "vm-invoke: " << to_string(world.error()) << '\n';
    return 1;
  }
  if (line.seed) {
    auto events = read_events_file(*line.seed);
    Result<void> seeded = events ? Result<void>() : fail(events.error());
    if (seeded) seeded = record_events(**world, std::move(*events));
    if (!seeded) {
      err << "vm-invoke: " << to_string(seeded.error()) << '\n';
      return 1;
    }
  }
  (*world)->observe_actions([&errors](std::string_view who, const std::string& action) {
    errors.line(std::string(who) + ": " + action);
  });
  if (line.action == Action::serve) {
    LineSink replies(out);
    return run_serve(**world, in, replies);
  }
  return run_call(**world, line, out);
}

}  // namespace vellumark::app
