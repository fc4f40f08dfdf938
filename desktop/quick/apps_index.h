#pragma once
// The index of what the quick-search bar opens besides the memory: the applications that
// menus show, the application that opens folders, and the settings panels.
//
// A build runs on a thread of its own (refresh_apps_index) and touches QuickState only to
// swap in the finished list, so a reader sees the old list or the new one, never a part.

#include <optional>
#include <span>
#include <vector>

#include "core/quick/learned.h"
#include "desktop/platform/app_catalog.h"
#include "desktop/quick/quick_state.h"

namespace vellumark::app {

// The items, in this order: each application (QuickItem::app: its entry's path is id and
// target), the folder opener unless it is already listed, then each settings panel (kind
// "setting", id "settings:" followed by its entry's path, which is its target).
std::vector<QuickItem> quick_items(std::span<const CatalogEntry> entries,
                                   const std::optional<CatalogEntry>& folder_opener);

// Lists the catalog (none: nothing to list) and replaces the index's items; the instant of
// the build's start is not touched (it was set when the build was started).
void index_apps(AppCatalog* catalog, QuickState& quick);

}  // namespace vellumark::app
