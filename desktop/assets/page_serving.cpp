/*
 * Answers a request for an embedded asset with its bytes, a content type chosen from the key's
 * extension and a Content-Security-Policy. serve_asset looks the key up first and does the rest
 * only for a hit. HTML replies get the policy extended by the hashes the table holds for that key;
 * other types carry the caller's policy unchanged. No state is kept between calls.
 */
#include "desktop/assets/page_serving.h"

#include <algorithm>
#include <vector>

namespace vellumark::app {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view directive_name(std::string_view directive) {
  return directive.substr(0, directive.find(' '));
}

}  // namespace

std::string_view content_type_for(std::string_view key) {
  // The dot is sought only after the last slash, so a folder name cannot lend an extension:
  // "lib.v2/LICENSE" gives application/octet-stream.
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = lower(name.substr(dot + 1));
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain; charset=utf-8"},
  };
  for (const Type& t : kTypes)
    if (t.ext == ext) return t.type;
  return "application/octet-stream";
}

// With the policy "default-src 'self'" and one script hash H the result is "default-src 'self';
// script-src 'self' H".
std::string policy_with_hashes(std::string_view policy, std::span<const PolicyHash> hashes) {
  std::vector<std::string> directives;
  for (std::size_t start = 0; start <= policy.size();) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view d = trim(policy.substr(start, end - start));
    if (!d.empty()) directives.emplace_back(d);
    start = end + 1;
  }
  auto find = [&](std::string_view name) {
    return std::ranges::find_if(
        directives, [&](const std::string& d) { return lower(directive_name(d)) == name; });
  };
  for (const PolicyHash& h : hashes) {
    const std::string_view name = h.kind == PolicyHash::Kind::script ? "script-src" : "style-src";
    auto it = find(name);
    if (it == directives.end()) {
      // Browsers consult default-src only while the specific directive is absent, so the new
      // directive starts with default-src's sources; without them, adding a hash would stop
      // scripts or styles that were allowed before.
      std::string added(name);
      if (auto fallback = find("default-src"); fallback != directives.end())
        added += fallback->substr(directive_name(*fallback).size());
      // push_back can move the vector's storage, so `it` is taken anew and `fallback` must not be
      // used after this.
      directives.push_back(std::move(added));
      it = directives.end() - 1;
    }
    *it += ' ';
    *it += h.value;
  }
  std::string out;
  for (const std::string& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::optional<EmbeddedAsset> serve_asset(const AssetTable& table, std::string_view key,
                                         std::string_view policy) {
  auto bytes = table.get(key);
  if (!bytes) return std::nullopt;
  EmbeddedAsset asset;
  asset.mime = std::string(content_type_for(key));
  asset.bytes = std::move(*bytes);
  // A prefix test, because the type carries a charset after "text/html".
  asset.policy = asset.mime.starts_with("text/html")
                     ? policy_with_hashes(policy, table.hashes_for(key))
                     : std::string(policy);
  return asset;
}

}  // namespace vellumark::app
