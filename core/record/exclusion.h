#pragma once
// The pure filters that recording applies before anything is stored: the comparison form of
// paths (used by PrivacySettings::excludes_path, declared in core/record/privacy.h) and the
// cleaning of web addresses.

#include <string>
#include <string_view>

namespace vellumark {

// The comparison form of a path or folder: "\" read as "/", "//", "." and ".." resolved by
// the text alone (so a path cannot step around an excluded folder), lower-cased (full
// Unicode), and a trailing "/" added when the last component has no extension, so that a
// folder covers its own contents and not a sibling whose name only begins with the same
// letters. An empty text becomes "/".
std::string normalize_path(std::string_view path);

struct CleanedUrl {
  std::string url;
  bool changed = false;  // something was removed (credentials, a query pair, a fragment)
};

// Removes from an absolute URL what must never be stored: credentials, query parameters that
// carry tokens, keys, codes or sessions, and fragments that carry tokens. A text that parses
// always comes back serialised (scheme and host lower-cased, "/" for an empty path); one that
// does not parse comes back unchanged. `changed` reports removals only.
CleanedUrl clean_url(std::string_view url);

}  // namespace vellumark
