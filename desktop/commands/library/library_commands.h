#pragma once
// Every command of the library, for the command table.

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

void add_library_commands(CommandTable& table);

}  // namespace vellumark::app
