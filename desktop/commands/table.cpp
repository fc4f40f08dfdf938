#include "desktop/commands/table.h"

#include "desktop/commands/catch_up/catch_up.h"
#include "desktop/commands/copied/copied_text_list.h"
#include "desktop/commands/declared_commands.h"
#include "desktop/commands/grab/grab_text.h"
#include "desktop/commands/history/timeline.h"
#include "desktop/commands/history/week_recap.h"
#include "desktop/commands/history/what_was_i_doing.h"
#include "desktop/commands/library/library_commands.h"
#include "desktop/commands/memory/deletion.h"
#include "desktop/commands/memory/export_memory.h"
#include "desktop/commands/memory/memory_stats.h"
#include "desktop/commands/opening/opening.h"
#include "desktop/commands/quick/quick_icon.h"
#include "desktop/commands/quick/quick_open.h"
#include "desktop/commands/quick/quick_query.h"
#include "desktop/commands/quick/quick_window_commands.h"
#include "desktop/commands/reopen/reopen_commands.h"
#include "desktop/commands/search/search_command.h"
#include "desktop/commands/search/search_stats.h"
#include "desktop/commands/settings/permission_commands.h"
#include "desktop/commands/settings/prepare_uninstall.h"
#include "desktop/commands/settings/settings.h"
#include "desktop/commands/start/bootstrap.h"
#include "desktop/commands/start/onboarding.h"
#include "desktop/commands/tidy/tidy_commands.h"
#include "desktop/commands/tools/tool_commands.h"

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
