#pragma once
// `prepare_uninstall`: undoes what the application put outside its own folders, erases the
// memory when asked, and quits, so that the program can be deleted without leaving anything
// behind. Best effort throughout: a step that fails is logged (without secrets) and the next
// one runs; the page is told nothing but null, if it still hears it.
//
// On Linux: the manifests are those of native_host_dirs, launching at login is the XDG
// autostart entry, the database key is the Secret Service item, and the quit is the shell's
// exit, which runs the application's ordered stop.

#include "desktop/commands/dispatcher/command.h"

namespace vellumark::app {

Result<void> prepare_uninstall(AppState& state, const AppHandle& app, bool delete_memory);

void add_prepare_uninstall_command(CommandTable& table);

}  // namespace vellumark::app
