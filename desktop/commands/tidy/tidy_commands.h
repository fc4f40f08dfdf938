#pragma once
// Every command of Tidy, for the command table.

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

void add_tidy_commands(CommandTable& table);

}  // namespace vellumark::app
