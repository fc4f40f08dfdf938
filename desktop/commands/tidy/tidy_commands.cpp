/*
 * Gathers the registrations of the five Tidy command families into one call, so the command table
 * gains suggestions, rename, move, trash and undo through a single function.
 */
#include "desktop/commands/tidy/tidy_commands.h"

#include "desktop/commands/tidy/tidy_move.h"
#include "desktop/commands/tidy/tidy_rename.h"
#include "desktop/commands/tidy/tidy_suggestions.h"
#include "desktop/commands/tidy/tidy_trash.h"
#include "desktop/commands/tidy/tidy_undo.h"

namespace vellumark::app {

void add_tidy_commands(CommandTable& table) {
  add_tidy_suggestion_commands(table);
  add_tidy_rename_command(table);
  add_tidy_move_commands(table);
  add_tidy_trash_command(table);
  add_tidy_undo_commands(table);
}

}  // namespace vellumark::app
