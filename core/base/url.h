#pragma once
// URLs parsed and serialised by the rules of the WHATWG URL Standard, and the
// application/x-www-form-urlencoded codec of query strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumark {

// A parsed URL. Every component is kept in its serialised (percent-encoded) form.
class Url {
 public:
  // The href: the whole URL serialised.
  std::string href() const;

  // Scheme without the ":" ("https").
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host (domain, "[v6]" or IPv4 dotted); empty when the URL has none.
  const std::string& host() const { return host_; }
  bool has_host() const { return host_present_; }
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path ("/a/b"; for opaque paths the path text itself).
  std::string pathname() const;
  // The query without "?", none when the URL has no query.
  const std::optional<std::string>& query() const { return query_; }
  // The fragment without "#", none when the URL has none.
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_opaque_path() const { return opaque_path_; }
  // The origin serialised ("https://example.com:8080"), or "null" for opaque origins.
  std::string origin() const;

  // Setters as the URL Standard's API defines them (cannot-have-credentials URLs ignore the
  // credential setters). The query is stored as given, percent-encoding what the query
  // state would encode.
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_query(std::optional<std::string_view> value);
  void set_fragment(std::optional<std::string_view> value);

 private:
  friend std::optional<Url> parse_url(std::string_view input, const Url* base);
  friend struct UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  bool host_present_ = false;
  std::optional<std::uint16_t> port_;
  // The path serialised: each segment preceded by "/" (so no segments is "" and one empty
  // segment is "/"), or the opaque path's text.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` against an optional base URL; none when the input is not a valid URL.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded parsing: splits at "&", the first "=" separates name and
// value, "+" is a space, percent-sequences are decoded (invalid UTF-8 becomes U+FFFD).
FormPairs parse_form_urlencoded(std::string_view input);
// The serialiser of the same format ("a=b&c=d", spaces as "+").
std::string serialize_form_urlencoded(const FormPairs& pairs);
// One name or value as that serialiser writes it: ASCII letters and digits and "*", "-",
// ".", "_" stay, a space becomes "+", every other byte "%" and two upper-case hexadecimal
// digits ("a b & c" is "a+b+%26+c").
std::string form_urlencode(std::string_view text);

// Percent-decodes bytes ("%41" → "A"); malformed sequences are kept as they are.
std::string percent_decode(std::string_view input);

}  // namespace vellumark
