#pragma once
// Where a download came from, as the library's source cards show it: a few well-known
// services by name, any other site by its host.
//
// Pure; the table of services is fixed and shared read-only, so any thread may call it.

#include <string>
#include <string_view>

namespace vellumark {

struct SourceName {
  // Stable id of the source: a known service's label lower-cased with spaces turned into
  // "-" ("google-drive"); otherwise the cleaned host.
  std::string key;
  // Display name: the service's label ("Google Drive"), otherwise the cleaned host.
  std::string label;
  // One character for the card's badge: the label's first for a known service, else the
  // host's first (a to z upper-cased); "?" for an empty host.
  std::string letter;

  bool operator==(const SourceName&) const = default;
};

// The source of a download host. The host is cleaned first: white space trimmed, one
// leading lower-case "www." removed, then lower-cased. A known service matches its own
// hosts and their subdomains.
SourceName host_source_name(std::string_view host);

}  // namespace vellumark
