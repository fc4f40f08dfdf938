#pragma once
// The application's command table: the declared commands with the bodies of every family
// built so far. The one place where a family is registered.

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

CommandTable command_table();

}  // namespace vellumark::app
