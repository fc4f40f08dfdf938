#pragma once
// The shell's dialogs: the file chooser (GTK's native chooser, through the desktop portal
// where there is one) and the message dialog.

#include "desktop/platform/dialogs.h"

struct _GtkFileFilter;

namespace vellumark::app {

// The file chooser's filter for dialog options: named by their filter name, matching each of
// their extensions in any case (GTK's patterns are case-sensitive, so "pdf" becomes
// "*.[pP][dD][fF]" and SCAN.PDF shows). Null when the options name no extension: every file
// shows. The caller owns the filter (a floating reference, as gtk_file_filter_new gives).
_GtkFileFilter* file_filter_for(const FileDialogOptions& options);

// Makes GTK's file choosers hand the keys typed right after Ctrl+L (or a typed "/") to the
// location entry they open, instead of to an entry not yet on screen. Once per process, on
// the main thread with GTK initialised; every chooser the shell runs calls it.
void let_choosers_take_keys_at_once();

}  // namespace vellumark::app
