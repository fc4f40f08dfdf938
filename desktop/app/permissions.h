#pragma once
// The one grant the application gives its pages, resolved into the table the shell checks:
// the application's own pages in the windows "grab-card", "main" and "quick" may call the
// default sets of the shell's core facilities, a few window actions, the file-open dialog
// and dragging files out. Nothing of the autostart, clipboard-manager, global-shortcut,
// opener or updater plug-ins: the native side drives those itself.
//
// Facility names as the pages' interface sends them: "app", "dialog", "drag", "event",
// "image", "menu", "path", "resources", "tray", "webview", "window".

#include "desktop/platform/page_permissions.h"

namespace vellumark::app {

PagePermissions resolved_page_permissions();

}  // namespace vellumark::app
