#pragma once
// The program's own asset table: every file of the pages folder that the build assembles
// (desktop/ui with the typeface and js/site.js), written by the build's generator
// (vm-embed-pages) into a source of the library vellumark_embedded_pages, which defines
// this function. Programs and tests that serve the pages link that library.

#include "desktop/assets/asset_table.h"

namespace vellumark::app {

const AssetTable& embedded_page_assets();

}  // namespace vellumark::app
