#pragma once
// The command table: every command that the pages reach by name, with how it runs
// (immediate or background), the states it needs, its arguments in declared order and its
// body.
//
// A command is one function whose parameters are what it needs, states first and then its
// arguments in the order the page's keys are declared:
//
//   Result<OrderedJson> open_event(AppState& state, const AppHandle& app,
//                                  std::int64_t id, std::optional<bool> reveal);
//   table.add(command("open_event", Mode::immediate, &open_event, {"id", "reveal"}));
//
// Parameters that are not arguments:
//   AppState&         the application state; a call before set-up registered it is rejected
//                     with "state not managed: AppState for command <name>";
//   const AppHandle&  the application handle (shell, platform facilities, state);
//   const Call&       the call itself: the calling window, the run time's blocking pool.
// Any other state type becomes one by specialising StateParam (see below). Every other
// parameter is an argument, decoded by ArgCodec (args.h); std::optional<T> makes it
// optional. The body returns Result<T> (or T) for any T that reply_json writes, or
// Result<void> for a null reply, or NoAnswer for the one command that never answers.
//
// The dispatcher obtains the parameters in their order and rejects the call with the first
// one that cannot be obtained; the body runs only when all were.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "desktop/commands/dispatcher/args.h"
#include "desktop/commands/dispatcher/reply.h"
#include "desktop/commands/dispatcher/runtime.h"
#include "desktop/platform/page_call.h"
#include "desktop/state/app_handle.h"
#include "desktop/state/app_state.h"

namespace vellumark::app {

enum class Mode {
  immediate,   // runs on the thread that delivered the call and answers before returning
  background,  // runs as a task on the run time and answers when it ends
};

std::string_view mode_name(Mode mode);  // "immediate" or "background"

// The call as a command body sees it.
struct Call {
  const AppHandle& app;
  std::string_view command;
  std::string_view window;  // the calling window's label
  TaskRuntime& runtime;

  // Runs `work` on the run time's pool of blocking workers and waits for its result (in
  // place when already on one). For reading many files, pictures or PDFs and for running
  // other programs; the waiting task keeps its thread meanwhile.
  template <class F>
  std::invoke_result_t<F> blocking(F&& work) const {
    return runtime.blocking(std::forward<F>(work));
  }
};

// What a body returns when it never answers (the call ends with the process).
struct NoAnswer {};

// A state that commands may ask for by reference: its name for the rejection text and how
// it is found through the application handle (null: not registered yet).
template <class T>
struct StateParam;

template <>
struct StateParam<AppState> {
  static constexpr std::string_view name = "AppState";
  static AppState* get(const AppHandle& app) { return app.state.get(); }
};

std::string state_not_managed_text(std::string_view state, std::string_view command);
std::string not_built_text(std::string_view command);

// One declared argument.
struct ArgSpec {
  std::string key;
  std::string type;  // ArgCodec<T>::type of its value
  bool required = true;
  // Decodes the value the way the command will (used by placeholders).
  std::function<Result<void>(const Arguments& args, std::string_view command)> check;

  bool same_declaration(const ArgSpec& other) const {
    return key == other.key && type == other.type && required == other.required;
  }
};

// Runs one call to its outcome: the reply, or none for a call that is never answered.
using CommandBody =
    std::function<std::optional<PageReply>(const Call& call, const Arguments& args)>;

struct Command {
  std::string name;
  Mode mode = Mode::immediate;
  // Background only: the task runs on a blocking worker instead of a task thread (for a
  // command whose work is nearly all blocking).
  bool on_blocking_pool = false;
  std::vector<std::string> states;  // the states it asks for, in order
  std::vector<ArgSpec> args;
  bool built = true;  // false for a command whose body is not built yet
  CommandBody body;
};

// The table of commands by name. Adding a command whose name a placeholder holds replaces
// the placeholder, keeping its place; the command must then declare exactly what the
// placeholder declared (mode, and the keys, types and requiredness of its arguments in
// order), which keeps the pages' vocabulary as decided. Any other repeat, or a mismatch,
// throws std::logic_error: the table is built at start, and its test builds it.
class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  // Every command, in the order their names were first added.
  const std::vector<Command>& commands() const { return commands_; }
  std::size_t size() const { return commands_.size(); }

 private:
  std::vector<Command> commands_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// A command whose body is not built yet: it decodes its declared arguments like the real
// one, then rejects the call with "`<name>` is not built yet".
Command placeholder(std::string name, Mode mode, std::vector<ArgSpec> args = {});

// The declaration of an argument of type T (std::optional<T>: optional), for placeholders.
template <class T>
ArgSpec arg(std::string key);
// The declaration of a record argument whose reader is not built yet: it must be a JSON
// object (or, with `array_too`, an array), or null when optional.
ArgSpec record_arg(std::string key, std::string type, bool required, bool array_too = false);

// --- the typed builder -------------------------------------------------------------------

namespace detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using result = R;
  using params = std::tuple<P...>;
};
template <class R, class... P>
struct Signature<R(P...)> : Signature<R (*)(P...)> {};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R (*)(P...)> {};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...)> : Signature<R (*)(P...)> {};

template <class P>
using Bare = std::remove_cvref_t<P>;

template <class P>
constexpr bool is_state = requires {
  StateParam<Bare<P>>::name;
};
template <class P>
constexpr bool is_context =
    is_state<P> || std::is_same_v<Bare<P>, Call> || std::is_same_v<Bare<P>, AppHandle>;

template <class P>
constexpr bool is_decodable = DecodableArg<Bare<P>> ||
                              (IsOptional<Bare<P>>::value &&
                               DecodableArg<typename IsOptional<Bare<P>>::value_type>);

// Where one parameter waits between being obtained and the body's call.
template <class P>
struct Slot {
  using type =
      std::conditional_t<is_context<P>, std::remove_reference_t<P>*, std::optional<Bare<P>>>;
};

template <class P>
ArgSpec spec_of(std::string key) {
  return arg<Bare<P>>(std::move(key));
}

template <class T>
constexpr bool is_result = false;
template <class T>
constexpr bool is_result<Result<T>> = true;

template <class R>
std::optional<PageReply> reply_from(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, NoAnswer>) {
    return std::nullopt;
  } else if constexpr (is_result<T>) {
    return reply_of(result);
  } else if constexpr (std::is_same_v<T, OrderedJson>) {
    return success(result);
  } else {
    return success(reply_json(result));
  }
}

template <class P>
decltype(auto) take(typename Slot<P>::type& slot) {
  if constexpr (is_context<P>) {
    return static_cast<P>(*slot);
  } else {
    return std::move(*slot);
  }
}

// Obtains parameter P into `slot`; false (with the rejection text in `error`) when it
// cannot be had.
template <class P>
bool obtain(typename Slot<P>::type& slot, const Call& call, const Arguments& args,
            std::string_view key, std::string& error) {
  if constexpr (std::is_same_v<Bare<P>, Call>) {
    slot = &call;
  } else if constexpr (std::is_same_v<Bare<P>, AppHandle>) {
    slot = &call.app;
  } else if constexpr (is_state<P>) {
    slot = StateParam<Bare<P>>::get(call.app);
    if (!slot) {
      error = state_not_managed_text(StateParam<Bare<P>>::name, call.command);
      return false;
    }
  } else {
    auto value = decode_arg<Bare<P>>(args, call.command, key);
    if (!value) {
      error = value.error().message;
      return false;
    }
    slot = std::move(*value);
  }
  return true;
}

template <class F, class... P, std::size_t... I>
std::optional<PageReply> invoke(F& body, const Call& call, const Arguments& args,
                                const std::vector<std::string>& keys, std::tuple<P...>*,
                                std::index_sequence<I...>) {
  std::tuple<typename Slot<P>::type...> slots;
  std::string error;
  std::size_t next_key = 0;
  bool ok = true;
  auto step = [&]<class Q>(typename Slot<Q>::type& slot) {
    if (!ok) return;
    std::string_view key;
    if constexpr (!is_context<Q>) key = keys[next_key++];
    ok = obtain<Q>(slot, call, args, key, error);
  };
  (step.template operator()<P>(std::get<I>(slots)), ...);
  if (!ok) return rejection(error);
  if constexpr (std::is_void_v<typename Signature<std::decay_t<F>>::result>) {
    body(take<P>(std::get<I>(slots))...);
    return success(nullptr);
  } else {
    return reply_from(body(take<P>(std::get<I>(slots))...));
  }
}

template <std::size_t N, class F>
Command make_command(std::string name, Mode mode, F body, std::vector<std::string> keys) {
  using Params = typename Signature<std::decay_t<F>>::params;
  Command c;
  c.name = std::move(name);
  c.mode = mode;
  std::size_t next = 0;
  bool args_started = false;
  [&]<class... P>(std::tuple<P...>*) {
    constexpr std::size_t arg_count = (0 + ... + (is_context<P> ? 0 : 1));
    static_assert(arg_count == N, "one key per argument parameter");
    static_assert(((is_context<P> || is_decodable<P>)&&...),
                  "every parameter is a state, the handle, the call, or a decodable argument");
    auto declare = [&]<class Q>() {
      if constexpr (is_state<Q>) {
        if (args_started) throw std::logic_error(c.name + ": states come before arguments");
        c.states.emplace_back(StateParam<Bare<Q>>::name);
      } else if constexpr (!is_context<Q>) {
        args_started = true;
        c.args.push_back(spec_of<Q>(keys[next++]));
      }
    };
    (declare.template operator()<P>(), ...);
  }(static_cast<Params*>(nullptr));
  c.body = [body = std::move(body), keys = std::move(keys)](
               const Call& call, const Arguments& args) mutable -> std::optional<PageReply> {
    return invoke(body, call, args, keys, static_cast<Params*>(nullptr),
                  std::make_index_sequence<std::tuple_size_v<Params>>{});
  };
  return c;
}

}  // namespace detail

// A command from its body; `keys` names the body's arguments, in parameter order.
template <class F, std::size_t N>
Command command(std::string name, Mode mode, F body, const char* const (&keys)[N]) {
  return detail::make_command<N>(std::move(name), mode, std::move(body),
                                 std::vector<std::string>(keys, keys + N));
}

// A command without arguments.
template <class F>
Command command(std::string name, Mode mode, F body) {
  return detail::make_command<0>(std::move(name), mode, std::move(body), {});
}

// --- argument declarations -----------------------------------------------------------------

template <class T>
ArgSpec arg(std::string key) {
  ArgSpec spec;
  spec.key = std::move(key);
  if constexpr (IsOptional<T>::value) {
    spec.type = std::string(ArgCodec<typename IsOptional<T>::value_type>::type);
    spec.required = false;
  } else {
    spec.type = std::string(ArgCodec<T>::type);
    spec.required = true;
  }
  spec.check = [key = spec.key](const Arguments& args, std::string_view command) -> Result<void> {
    auto value = decode_arg<T>(args, command, key);
    if (!value) return fail(value.error());
    return {};
  };
  return spec;
}

}  // namespace vellumark::app
