#include "core/record/redact.h"

#include <array>

#include "core/base/regex.h"
#include "core/base/unicode.h"
#include "core/store/store.h"
#include "core/text/sensitive.h"

namespace vellumark {

namespace {

// 13 to 19 digits, single spaces or hyphens allowed between them. A separator after the
// last digit is not part of the number (it would otherwise be blanked with it and glue the
// marker to the next word).
const Regex& card_number_pattern() {
  static const Regex re(R"(\b\d(?:[ -]?\d){12,18}\b)");
  return re;
}

// Secret and publishable API keys, a code host's personal and OAuth tokens, a team-chat
// service's bot, user and app tokens, a cloud provider's access key ids, JSON Web Tokens.
const Regex& token_pattern() {
  static const Regex re(R"(\b(?:sk|pk|ghp|gho|xox[bpa]|AKIA|eyJ)[A-Za-z0-9_.\-]{16,}\b)");
  return re;
}

const Regex& password_pattern() {
  static const Regex re(R"(\b(password|passcode|pin|otp)\s*[:=]\s*\S+)", Regex::kCaseless);
  return re;
}

// Copied text that begins with one of these (ASCII-lower-cased) is a key or token.
constexpr std::array<std::string_view, 21> kRefusedPrefixes = {
    "sk-",           // an AI service's secret API key
    "sk_live_",      // a payment service's live secret key
    "sk_test_",      // ... its test secret key
    "pk_live_",      // ... its live publishable key
    "rk_live_",      // ... its live restricted key
    "ghp_",          // a code host's personal access token
    "gho_",          // ... its OAuth access token
    "github_pat_",   // ... its fine-grained personal access token
    "glpat-",        // a second code host's personal access token
    "xoxb-",         // a team-chat service's bot token
    "xoxp-",         // ... its user token
    "akia",          // a cloud provider's long-term access key id
    "asia",          // ... its temporary access key id
    "aiza",          // a web-services provider's API key
    "ya29.",         // ... its OAuth access token
    "eyj",           // a JSON Web Token
    "-----begin",    // a PEM block
    "ssh-rsa ",      // an OpenSSH RSA public key
    "ssh-ed25519 ",  // an OpenSSH Ed25519 public key
    "ak_live_",      // a second payment service's live key
    "ak_test_",      // ... its test key
};

constexpr std::array<std::string_view, 5> kRefusedAnywhere = {
    "private key-----", "password=", "passwd=", "secret=", "token=",
};

constexpr size_t kMinCopiedChars = 3;
constexpr size_t kMaxCodeDigits = 8;
constexpr size_t kKeptCopiedChars = 10'000;

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_lower(char32_t c) {
  return c >= 'a' && c <= 'z';
}
bool is_ascii_upper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
bool is_ascii_letter(char32_t c) {
  return is_ascii_lower(c) || is_ascii_upper(c);
}
bool is_ascii_alnum(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c);
}
bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_symbol(char32_t c) {
  return c > ' ' && c < 0x7F && !is_ascii_alnum(c);
}

template <typename Pred>
bool all_chars(std::string_view text, Pred pred) {
  for (size_t pos = 0; pos < text.size();)
    if (!pred(decode_utf8(text, pos))) return false;
  return true;
}

template <typename Pred>
bool any_char(std::string_view text, Pred pred) {
  for (size_t pos = 0; pos < text.size();)
    if (pred(decode_utf8(text, pos))) return true;
  return false;
}

bool is_card_number(std::string_view t, bool has_break) {
  if (has_break) return false;
  std::string digits;
  for (char c : t) {
    if (c >= '0' && c <= '9')
      digits += c;
    else if (c != ' ' && c != '-')
      return false;
  }
  return digits.size() >= 13 && digits.size() <= 19 && passes_luhn(digits);
}

// Random passwords and keys: a single word that mixes kinds of characters, or a long run of
// hexadecimal digits and hyphens (an identifier or a hash).
bool looks_like_secret_word(std::string_view t, size_t chars) {
  int kinds = 0;
  kinds += any_char(t, is_ascii_lower);
  kinds += any_char(t, is_ascii_upper);
  kinds += has_digit(t);
  kinds += any_char(t, is_ascii_symbol);
  if (chars >= 24 && all_chars(t, [](char32_t c) { return is_hex_digit(c) || c == '-'; }))
    return true;
  if (kinds >= 3) return true;
  return chars >= 20 && kinds >= 2 && has_digit(t);
}

}  // namespace

Redacted redact_with(std::string_view text, std::span<const RedactionRule> rules) {
  Redacted out{std::string(text), false, false};
  for (const RedactionRule& rule : rules) {
    bool matched = false;
    auto replaced = rule.pattern->replace_all_in_pieces(out.text, [&](const RegexMatch& m) {
      matched = true;
      return rule.replacement(m);
    });
    if (!replaced) return Redacted{std::string(), true, true};
    if (!matched) continue;
    out.text = std::move(*replaced);
    out.changed = true;
  }
  return out;
}

Redacted redact_text(std::string_view text) {
  static const RedactionRule rules[] = {
      {&card_number_pattern(), [](const RegexMatch&) { return std::string("[number removed]"); }},
      {&token_pattern(), [](const RegexMatch&) { return std::string("[token removed]"); }},
      {&password_pattern(),
       [](const RegexMatch& m) { return std::string(m.group(1)) + ": [removed]"; }},
  };
  return redact_with(text, rules);
}

bool has_digit(std::string_view text) {
  for (char c : text)
    if (c >= '0' && c <= '9') return true;
  return false;
}

bool looks_like_address(std::string_view text) {
  const std::string s = ascii_lower(text);
  const std::string_view v = s;
  if (v.starts_with("http://") || v.starts_with("https://") || v.starts_with("www.")) return true;
  if (v.starts_with("/") || v.starts_with("~/")) return true;
  if (v.size() >= 3 && v[1] == ':' && (v[2] == '/' || v[2] == '\\')) return true;

  if (size_t dot = v.rfind('.'); dot != std::string_view::npos && dot > 0) {
    std::string_view ext = v.substr(dot + 1);
    bool ext_ok = ext.size() >= 2 && ext.size() <= 5 && all_chars(ext, is_ascii_alnum) &&
                  any_char(ext, is_ascii_letter);
    bool name_ok = all_chars(v, [](char32_t c) {
      return is_ascii_alnum(c) || c == '-' || c == '_' || c == '.' || c == ' ' || c == '(' ||
             c == ')';
    });
    if (ext_ok && name_ok) return true;
  }

  size_t ats = 0;
  for (char c : v) ats += c == '@';
  return ats == 1 && v.find('.') != std::string_view::npos &&
         v.find(' ') == std::string_view::npos && all_chars(v, [](char32_t c) {
           return is_ascii_alnum(c) || c == '@' || c == '.' || c == '_' || c == '-' || c == '+';
         });
}

std::optional<std::string> sanitize_copied_text(std::string_view text) {
  const std::string_view t = trim(text);
  const size_t chars = char_count(t);
  if (chars < kMinCopiedChars) return std::nullopt;
  const bool has_break = t.find('\n') != std::string_view::npos;
  const bool has_space = any_char(t, is_white_space);

  // One-time codes and PINs.
  if (!has_space && chars <= kMaxCodeDigits && all_chars(t, is_ascii_digit)) return std::nullopt;
  if (is_card_number(t, has_break)) return std::nullopt;

  const std::string lower = ascii_lower(t);
  for (std::string_view prefix : kRefusedPrefixes)
    if (std::string_view(lower).starts_with(prefix)) return std::nullopt;
  for (std::string_view part : kRefusedAnywhere)
    if (lower.find(part) != std::string::npos) return std::nullopt;

  if (chars >= 8 && chars <= 200 && !has_space && !looks_like_address(t) &&
      looks_like_secret_word(t, chars))
    return std::nullopt;

  Redacted kept = redact_text(take_chars(t, kKeptCopiedChars));
  if (kept.withheld) return std::nullopt;
  return std::move(kept.text);
}

Result<void> set_event_text(Store& store, std::int64_t event_id, std::string_view text) {
  const Redacted checked = redact_text(text);
  if (checked.withheld) return {};
  const std::string& redacted = checked.text;
  // Runs of white space become one space; none remains at either end.
  std::string collapsed;
  bool gap = false;
  for (size_t pos = 0; pos < redacted.size();) {
    const size_t start = pos;
    if (is_white_space(decode_utf8(redacted, pos))) {
      gap = true;
      continue;
    }
    if (gap && !collapsed.empty()) collapsed += ' ';
    gap = false;
    collapsed.append(redacted, start, pos - start);
  }
  if (collapsed.empty()) return {};
  auto updated = store.conn().execute("UPDATE events SET text = ?1, embedded = 0 WHERE id = ?2",
                                      collapsed, event_id);
  if (!updated) return fail(updated.error());
  return {};
}

}  // namespace vellumark
