#include "desktop/commands/table.h"

#include "desktop/commands/bootstrap.h"
#include "desktop/commands/copied_text_list.h"
#include "desktop/commands/declared_commands.h"
#include "desktop/commands/grab_text.h"
#include "desktop/commands/library/library_commands.h"
#include "desktop/commands/onboarding.h"
#include "desktop/commands/reopen_commands.h"
#include "desktop/commands/search_stats.h"
#include "desktop/commands/tidy/tidy_commands.h"
#include "desktop/commands/week_recap.h"

namespace vellumark::app {

CommandTable command_table() {
  CommandTable table = declared_commands();
  // One line per family: each adds its commands in place of their placeholders.
  add_bootstrap_command(table);
  add_onboarding_commands(table);
  add_library_commands(table);
  add_tidy_commands(table);
  add_search_stats_commands(table);
  add_copied_text_commands(table);
  add_week_recap_commands(table);
  add_reopen_commands(table);
  add_grab_text_commands(table);
  return table;
}

}  // namespace vellumark::app
