#include "desktop/quick/apps_index.h"

#include <algorithm>

namespace vellumark::app {

std::vector<QuickItem> quick_items(std::span<const CatalogEntry> entries,
                                   const std::optional<CatalogEntry>& folder_opener) {
  std::vector<QuickItem> items;
  for (const auto& e : entries)
    if (e.kind == CatalogEntry::Kind::app) items.push_back(QuickItem::app(e.path, e.name));
  if (folder_opener && std::ranges::none_of(items, [&](const QuickItem& item) {
        return item.target == folder_opener->path;
      }))
    items.push_back(QuickItem::app(folder_opener->path, folder_opener->name));
  for (const auto& e : entries)
    if (e.kind == CatalogEntry::Kind::setting)
      items.push_back(QuickItem{"settings:" + e.path, "setting", e.name, e.keywords, e.path});
  return items;
}

void index_apps(AppCatalog* catalog, QuickState& quick) {
  std::vector<QuickItem> items;
  if (catalog) items = quick_items(catalog->entries(), catalog->folder_opener());
  // The old list is dropped after the lock is let go: readers wait only for the swap.
  auto index = quick.apps.lock();
  std::swap(index->items, items);
}

}  // namespace vellumark::app
