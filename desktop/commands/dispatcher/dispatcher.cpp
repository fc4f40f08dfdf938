#include "desktop/commands/dispatcher/dispatcher.h"

#include <exception>
#include <future>

#include "core/base/exception_type.h"
#include "core/base/log.h"

namespace vellumark::app {
namespace {

auto dispatch_log() {
  return logger("vellumark_app::commands");
}

// Runs one command to its outcome. A body that throws is answered with the exception's
// text, so that no call is left hanging because of a fault in one command.
std::optional<PageReply> run_command(const Command& command, const AppHandle& app,
                                     std::string_view window, std::string_view args_text,
                                     TaskRuntime& runtime) {
  const Arguments args(args_text);
  const Call call{app, command.name, window, runtime};
  try {
    return command.body(call, args);
  } catch (const std::exception& e) {
    // Blocking work dropped by a stopping run time: the call ends with the program. A
    // broken promise of the command's own is a fault like any other.
    if (dynamic_cast<const std::future_error*>(&e) && runtime.stopping()) return std::nullopt;
    dispatch_log()->error("command {} failed: {}", command.name, exception_type(e));
    return rejection(e.what());
  }
}

}  // namespace

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool invoke_handler(const Dispatcher& dispatcher, const AppHandle& app, PageCall& call) {
  const Command* command = dispatcher.table->find(call.name);
  if (!command) return false;
  if (command->mode == Mode::immediate) {
    ReplyHandle reply = std::move(call.reply);
    if (auto outcome = run_command(*command, app, call.window, call.args, *dispatcher.runtime))
      reply(std::move(*outcome));
    return true;
  }
  // The whole call moves into the task; the task keeps the table and the state alive.
  auto task = [table = dispatcher.table, command, app, runtime = dispatcher.runtime,
               window = std::move(call.window), args = std::move(call.args),
               reply = std::move(call.reply)]() {
    if (auto outcome = run_command(*command, app, window, args, *runtime))
      reply(std::move(*outcome));
  };
  if (command->on_blocking_pool)
    dispatcher.runtime->spawn_blocking(std::move(task));
  else
    dispatcher.runtime->spawn(std::move(task));
  return true;
}

void answer_page_call(const Dispatcher& dispatcher, const AppHandle& app, PageCall call) {
  if (invoke_handler(dispatcher, app, call)) return;
  if (call.reply) call.reply(rejection(not_found_text(call.name)));
}

bool hands_work_on(const Dispatcher& dispatcher, std::string_view command) {
  const Command* found = dispatcher.table->find(command);
  return !found || found->mode == Mode::background;
}

}  // namespace vellumark::app
