#include "desktop/commands/dispatcher/command.h"

#include <fmt/format.h>

namespace vellumark::app {

std::string_view mode_name(Mode mode) {
  return mode == Mode::immediate ? "immediate" : "background";
}

std::string state_not_managed_text(std::string_view state, std::string_view command) {
  return fmt::format("state not managed: {} for command {}", state, command);
}

std::string not_built_text(std::string_view command) {
  return fmt::format("`{}` is not built yet", command);
}

namespace {

std::string describe(const Command& c) {
  std::string out = fmt::format("{} {}", c.name, mode_name(c.mode));
  // An optional argument gets a trailing question mark: key "filter" of type "Filter" gives "
  // filter:Filter?".
  for (const auto& a : c.args) out += fmt::format(" {}:{}{}", a.key, a.type, a.required ? "" : "?");
  return out;
}

}  // namespace

void CommandTable::add(Command command) {
  if (command.name.empty()) throw std::logic_error("a command without a name");
  auto it = index_.find(command.name);
  if (it == index_.end()) {
    // Taken before the push, the size is the position the new command will have. Nothing is
    // erased, so positions stay valid.
    index_.emplace(command.name, commands_.size());
    commands_.push_back(std::move(command));
    return;
  }
  Command& held = commands_[it->second];
  if (held.built) throw std::logic_error("the command " + command.name + " is in the table twice");
  // The sizes are compared first, so the loop can index both lists. The states and the pool flag
  // are not compared.
  bool same = held.mode == command.mode && held.args.size() == command.args.size();
  for (std::size_t i = 0; same && i < held.args.size(); ++i)
    same = held.args[i].same_declaration(command.args[i]);
  if (!same)
    throw std::logic_error("the command does not match its declaration: declared \"" +
                           describe(held) + "\", built \"" + describe(command) + "\"");
  held = std::move(command);
}

// The pointer goes into the vector, so adding a new name later may invalidate it.
const Command* CommandTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &commands_[it->second];
}

Command placeholder(std::string name, Mode mode, std::vector<ArgSpec> args) {
  Command c;
  c.name = std::move(name);
  c.mode = mode;
  c.built = false;
  c.args = std::move(args);
  std::vector<ArgSpec> checks = c.args;
  c.body = [checks](const Call& call, const Arguments& args) -> std::optional<PageReply> {
    // The first failing check, in declared order, decides the rejection, ahead of the not-built
    // text.
    for (const auto& a : checks)
      if (auto ok = a.check(args, call.command); !ok) return rejection(ok.error().message);
    return rejection(not_built_text(call.command));
  };
  return c;
}

ArgSpec record_arg(std::string key, std::string type, bool required, bool array_too) {
  ArgSpec spec;
  spec.key = std::move(key);
  spec.type = std::move(type);
  spec.required = required;
  // The captures copy from the spec because the parameters were already moved from.
  spec.check = [key = spec.key, type = spec.type, required, array_too](
                   const Arguments& args, std::string_view command) -> Result<void> {
    Json v;
    if (required) {
      auto value = decode_arg<Json>(args, command, key);
      if (!value) return fail(value.error());
      v = std::move(*value);
    } else {
      auto value = decode_arg<std::optional<Json>>(args, command, key);
      if (!value) return fail(value.error());
      if (!*value) return {};
      v = std::move(**value);
    }
    // Only the outer shape is tested: [1] passes with array_too and fails without it, while a
    // number fails both ways.
    if (v.is_object() || (array_too && v.is_array())) return {};
    return fail(invalid_args_text(key, command, invalid_type_text(v, "struct " + type)));
  };
  return spec;
}

}  // namespace vellumark::app
