#include "core/record/exclusion.h"

#include <array>
#include <string_view>
#include <vector>

#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/record/privacy.h"

namespace vellumark {

namespace {

// Places that are never worth remembering, matched anywhere in the normalised path.
constexpr std::array<std::string_view, 13> kSkipFragments = {
    "/node_modules/",   "/.git/",           "/.venv/",   "/__pycache__/", "/target/debug/",
    "/target/release/", "/library/caches/", "/appdata/", "/.trash/",      "/$recycle.bin/",
    "/.cache/",         "/dist/",           "/build/",
};

// Editors' and browsers' temporary names.
constexpr std::array<std::string_view, 5> kTemporarySuffixes = {".tmp", ".crdownload", ".part",
                                                                ".download", ".swp"};
constexpr std::array<std::string_view, 3> kFolderLitter = {"desktop.ini", ".ds_store", "thumbs.db"};

// Query parameters that carry credentials, tokens, codes or sessions.
constexpr std::array<std::string_view, 25> kSecretParams = {
    "token",
    "access_token",
    "id_token",
    "refresh_token",
    "auth",
    "authorization",
    "code",
    "key",
    "api_key",
    "apikey",
    "secret",
    "password",
    "pass",
    "pwd",
    "session",
    "sessionid",
    "sid",
    "sig",
    "signature",
    "otp",
    "state",
    "jwt",
    "x-amz-signature",
    "x-amz-credential",
    "x-amz-security-token",
};

constexpr std::array<std::string_view, 3> kSecretFragmentParts = {"token", "code=", "key="};

std::string slashes_forward(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// "//", "." and ".." resolved by the text alone, so that "/u/public/../private/x" and
// "/u//private/x" name the folder they reach. ".." at the root stays at the root; a relative
// path keeps the ".." it cannot resolve. A path that ends in "/", "/." or "/.." names a
// folder and keeps a trailing "/". Expects "/" as the only separator.
std::string collapse_path(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> parts;
  bool folder = false;
  for (size_t pos = 0; pos <= path.size();) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    folder = part.empty() || part == "." || part == "..";
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (folder && !out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool has_extension(std::string_view component) {
  size_t dot = component.rfind('.');
  return dot != std::string_view::npos && dot > 0 && component != "..";
}

bool is_secret_param(std::string_view raw_name) {
  std::string name = to_lower(raw_name);
  std::string_view n = name;
  for (std::string_view secret : kSecretParams) {
    if (n == secret) return true;
    if (n.size() > secret.size() && n.ends_with(secret) && n[n.size() - secret.size() - 1] == '_')
      return true;
  }
  return false;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  std::string forward = collapse_path(slashes_forward(path));
  std::string out = to_lower(forward);
  if ((out.empty() || out.back() != '/') && !has_extension(last_component(forward))) out += '/';
  return out;
}

bool PrivacySettings::excludes_path(std::string_view path) const {
  const std::string p = normalize_path(path);
  for (const std::string& folder : excluded_folders) {
    // A blank entry would normalise to "/" and silently exclude every file.
    if (trim(folder).empty()) continue;
    if (p.starts_with(normalize_path(folder))) return true;
  }
  for (std::string_view fragment : kSkipFragments)
    if (p.find(fragment) != std::string::npos) return true;

  const std::string file = to_lower(last_component(collapse_path(slashes_forward(path))));
  const std::string_view n = file;
  const size_t chars = char_count(n);
  if (chars >= 2 && (n.starts_with("~$") || n.starts_with(".~"))) return true;
  if (chars >= 4)
    for (std::string_view suffix : kTemporarySuffixes)
      if (n.ends_with(suffix)) return true;
  for (std::string_view litter : kFolderLitter)
    if (n == litter) return true;

  if (size_t dot = n.rfind('.'); dot != std::string_view::npos) {
    const std::string ext = ascii_lower(n.substr(dot + 1));
    for (const std::string& type : excluded_file_types)
      if (ascii_lower(type) == ext) return true;
  }
  return false;
}

CleanedUrl clean_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return {std::string(text), false};
  bool changed = false;

  if (!url->password().empty() || !url->username().empty()) {
    url->set_password("");
    url->set_username("");
    changed = true;
  }

  if (url->query()) {
    FormPairs kept;
    for (auto& pair : parse_form_urlencoded(*url->query())) {
      if (is_secret_param(pair.first))
        changed = true;
      else
        kept.push_back(std::move(pair));
    }
    if (kept.empty())
      url->set_query(std::nullopt);
    else if (changed)
      url->set_query(serialize_form_urlencoded(kept));
  }

  if (url->fragment()) {
    const std::string fragment = to_lower(*url->fragment());
    for (std::string_view part : kSecretFragmentParts) {
      if (fragment.find(part) != std::string::npos) {
        url->set_fragment(std::nullopt);
        changed = true;
        break;
      }
    }
  }
  return {url->href(), changed};
}

}  // namespace vellumark
