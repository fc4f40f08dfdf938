#include "desktop/commands/table.h"

#include "desktop/commands/bootstrap.h"
#include "desktop/commands/catch_up.h"
#include "desktop/commands/copied_text_list.h"
#include "desktop/commands/declared_commands.h"
#include "desktop/commands/deletion.h"
#include "desktop/commands/export_memory.h"
#include "desktop/commands/grab_text.h"
#include "desktop/commands/memory_stats.h"
#include "desktop/commands/library/library_commands.h"
#include "desktop/commands/onboarding.h"
#include "desktop/commands/permission_commands.h"
#include "desktop/commands/prepare_uninstall.h"
#include "desktop/commands/opening.h"
#include "desktop/commands/quick_icon.h"
#include "desktop/commands/quick_open.h"
#include "desktop/commands/quick_query.h"
#include "desktop/commands/quick_window_commands.h"
#include "desktop/commands/reopen_commands.h"
#include "desktop/commands/search_command.h"
#include "desktop/commands/search_stats.h"
#include "desktop/commands/tools/tool_commands.h"
#include "desktop/commands/settings.h"
#include "desktop/commands/timeline.h"
#include "desktop/commands/tidy/tidy_commands.h"
#include "desktop/commands/week_recap.h"
#include "desktop/commands/what_was_i_doing.h"

namespace vellumark::app {

CommandTable command_table() {
  CommandTable table = declared_commands();
  // One line per family: each adds its commands in place of their placeholders.
  add_bootstrap_command(table);
  add_onboarding_commands(table);
  add_search_command(table);
  add_timeline_commands(table);
  add_what_was_i_doing_command(table);
  add_settings_commands(table);
  add_deletion_commands(table);
  add_memory_stats_commands(table);
  add_permission_commands(table);
  add_export_command(table);
  add_prepare_uninstall_command(table);
  add_catch_up_commands(table);
  add_library_commands(table);
  add_tidy_commands(table);
  add_search_stats_commands(table);
  add_copied_text_commands(table);
  add_week_recap_commands(table);
  add_reopen_commands(table);
  add_grab_text_commands(table);
  add_tool_commands(table);
  add_quick_query_commands(table);
  add_quick_open_command(table);
  add_quick_icon_command(table);
  add_quick_window_commands(table);
  add_opening_commands(table);
  return table;
}

}  // namespace vellumark::app
