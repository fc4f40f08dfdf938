#pragma once
// The pages and assets of desktop/ui, embedded in the program at build time.

#include <optional>
#include <string_view>

#include "desktop/platform/linux/gtk_shell.h"

namespace vellumark::app {

// The asset at `path` relative to the pages' folder ("index.html", "css/app.css"); none
// when there is no such asset.
std::optional<EmbeddedAsset> find_embedded_asset(std::string_view path);

}  // namespace vellumark::app
