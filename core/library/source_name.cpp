/*
 * Turns a host into a key, a label and a badge letter by cleaning the text, looking it up in a
 * fixed table of services and falling back to the cleaned host itself.
 */
#include "core/library/source_name.h"

#include <array>

#include "core/base/unicode.h"

namespace vellumark {
namespace {

// All three hosts have to be filled in: an omitted one would be an empty view, which equals an
// empty host.
struct KnownService {
  std::string_view label;
  std::array<std::string_view, 3> hosts;
};

// Walked in this order, each service's hosts in order: the first match wins.
constexpr std::array<KnownService, 5> kServices{{
    {"Gmail", {"mail.google.com", "gmail.com", "googlemail.com"}},
    {"WhatsApp", {"web.whatsapp.com", "whatsapp.com", "whatsapp.net"}},
    {"Google Drive", {"drive.google.com", "docs.google.com", "drive.usercontent.google.com"}},
    {"ChatGPT", {"chatgpt.com", "chat.openai.com", "oaiusercontent.com"}},
    {"Slack", {"slack.com", "slack-edge.com", "slack-files.com"}},
}};

// The dot test keeps look-alikes out: for "files.slack.com" the index is 15 - 9 - 1 = 5, a dot,
// but for "notslack.com" it is 2, a "t". The size test keeps the index from wrapping below zero.
bool is_host_or_subdomain(std::string_view host, std::string_view service_host) {
  if (host == service_host) return true;
  return host.size() > service_host.size() && host.ends_with(service_host) &&
         host[host.size() - service_host.size() - 1] == '.';
}

// The first character (a whole UTF-8 sequence) of a text.
std::string first_char(std::string_view text) {
  size_t pos = 0;
  decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

// "Google Drive" → "google-drive".
std::string service_key(std::string_view label) {
  std::string key = to_lower(label);
  for (char& c : key)
    if (c == ' ') c = '-';
  return key;
}

}  // namespace

SourceName host_source_name(std::string_view host) {
  std::string_view trimmed = trim(host);
  if (trimmed.starts_with("www.")) trimmed.remove_prefix(4);
  std::string cleaned = to_lower(trimmed);

  for (const KnownService& service : kServices)
    for (std::string_view service_host : service.hosts)
      if (is_host_or_subdomain(cleaned, service_host))
        return {service_key(service.label), std::string(service.label), first_char(service.label)};

  std::string letter = "?";
  if (!cleaned.empty()) {
    letter = first_char(cleaned);
    // Only a one-byte letter is shifted, so "ñ" stays as it is.
    if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z') letter[0] -= 'a' - 'A';
  }
  return {cleaned, cleaned, letter};
}

}  // namespace vellumark
