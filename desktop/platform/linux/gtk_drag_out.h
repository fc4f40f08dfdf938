#pragma once
// Dragging files out of a window's web view to other programs (a folder, a mail, a chat), with
// GTK's drag and drop: the view offers the files' addresses as a list of URIs, under the page's
// picture of them (the desktop's own picture without one). Main thread only.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "desktop/platform/drag_out.h"

namespace vellumark::app {

// What a drag out of `view` offers, and its end; connected once per view, when it is made.
void connect_drag_out(GtkWidget* view);

// Starts dragging `files` (each must exist) out of `view` under `picture`; `on_end` runs once
// when the drag ends, or when another drag of the same view starts first. Fails when a file
// is missing, the picture cannot be read, or another program holds the pointer.
Result<void> begin_drag(WebKitWebView* view, const std::vector<std::filesystem::path>& files,
                        std::function<void()> on_end, const std::optional<DragPicture>& picture);

}  // namespace vellumark::app
