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

}  // namespace vellumark::app
