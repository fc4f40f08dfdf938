#pragma once
// The quick-search bar's state as a parameter of commands: registered with the application
// state at set-up, reached through the handle.

#include "desktop/commands/dispatcher/command.h"
#include "desktop/quick/quick_state.h"

namespace vellumark::app {

template <>
struct StateParam<QuickState> {
  static constexpr std::string_view name = "QuickState";
  static QuickState* get(const AppHandle& app) { return app.quick.get(); }
};

}  // namespace vellumark::app
