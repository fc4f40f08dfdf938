#pragma once
// Where the running program's parts lie: its internal binaries (the native-messaging host,
// the PDF reader, sqlite-vec's vec0.so) and its resource folder (where the embedding model's
// files are looked for).
//
// Installed (`cmake --install`, or the Debian package), the program is in <prefix>/bin, the
// internal binaries in <prefix>/libexec/vellumark and the resources in
// <prefix>/share/vellumark: the folders the build's GNU install directories name, kept as
// paths relative to bin/. (A library in lib/ would have the package call ldconfig for a
// folder ldconfig never reads.) The layout is told from the executable's own path
// alone: an installed program is one whose helpers' folder lies where the layout puts it.
// So a tree that is moved or unpacked elsewhere (dpkg-deb -x) finds its own parts, never
// those of another installation, and never the build tree's.
//
// Run from the build tree, every part is beside the executable or where the build put it
// (the caller knows that place); the resource folder is the executable's own folder.
//
// Pure functions of the path given, apart from looking whether the helpers' folder exists.

#include <filesystem>
#include <optional>

namespace vellumark {

struct ProgramLayout {
  bool installed = false;
  std::filesystem::path helpers;    // the internal binaries' folder
  std::filesystem::path resources;  // the resource folder
};

// The layout of the program whose (absolute) executable is `executable`. Not installed:
// both folders are the executable's own.
ProgramLayout program_layout(const std::filesystem::path& executable);

// The folders of an installed program with this executable, whether they exist or not
// (where an installation puts them; tests build such trees).
ProgramLayout installed_layout(const std::filesystem::path& executable);

// The layout of the running program; none when its own path cannot be read.
std::optional<ProgramLayout> running_program_layout();

}  // namespace vellumark
