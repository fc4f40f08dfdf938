#pragma once
// The vocabulary between the pages and the native side: every command by name, how it runs
// and its arguments in declared order, each as a placeholder that decodes its arguments and
// answers "`<name>` is not built yet". command_table() puts each family's bodies in their
// place; a body must declare what its placeholder declares.

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

CommandTable declared_commands();

}  // namespace vellumark::app
