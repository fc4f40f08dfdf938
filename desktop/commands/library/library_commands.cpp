#include "desktop/commands/library/library_commands.h"

#include "desktop/commands/library/catchup.h"
#include "desktop/commands/library/library_cards.h"
#include "desktop/commands/library/library_dates.h"
#include "desktop/commands/library/library_items.h"
#include "desktop/commands/library/library_thumbs.h"
#include "desktop/commands/library/preview.h"
#include "desktop/commands/library/project_folder.h"

namespace vellumark::app {

void add_library_commands(CommandTable& table) {
  add_library_card_commands(table);
  add_library_items_command(table);
  add_library_date_commands(table);
  add_library_thumb_command(table);
  add_preview_commands(table);
  add_catchup_commands(table);
  add_project_folder_command(table);
}

}  // namespace vellumark::app
