#include "core/base/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/base/json.h"

namespace vellumark {
namespace {

// The web-platform-tests URL suite, read in place. Every case in it is run; none is left out.
Json load_wpt_cases() {
  std::ifstream file(VELLUMARK_TESTDATA_DIR "/wpt/urltestdata.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto json = parse_json(text.str());
  if (!json || !json->is_array()) return Json::array();
  return *json;
}

std::string host_with_port(const Url& url) {
  return url.port() ? url.host() + ":" + std::to_string(*url.port()) : url.host();
}

std::string field(const Url& url, const std::string& name) {
  if (name == "href") return url.href();
  if (name == "protocol") return url.scheme() + ":";
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "host") return host_with_port(url);
  if (name == "hostname") return url.host();
  if (name == "port") return url.port() ? std::to_string(*url.port()) : "";
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.query() && !url.query()->empty() ? "?" + *url.query() : "";
  if (name == "hash")
    return url.fragment() && !url.fragment()->empty() ? "#" + *url.fragment() : "";
  if (name == "origin") return url.origin();
  return "?unknown field " + name;
}

TEST(Url, PassesTheWebPlatformTestsSuite) {
  const Json cases = load_wpt_cases();
  ASSERT_GT(cases.size(), 800u) << "could not read urltestdata.json";
  int run = 0;
  for (const Json& c : cases) {
    if (!c.is_object()) continue;  // comments
    ++run;
    const std::string input = c["input"].get<std::string>();
    SCOPED_TRACE("input: " + input +
                 (c["base"].is_string() ? "  base: " + c["base"].get<std::string>() : ""));
    std::optional<Url> base;
    if (c["base"].is_string()) {
      base = parse_url(c["base"].get<std::string>());
      if (!base) {
        EXPECT_TRUE(c.value("failure", false)) << "the base does not parse";
        continue;
      }
    }
    std::optional<Url> url = parse_url(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << "did not parse";
    for (const char* name : {"href", "protocol", "username", "password", "host", "hostname", "port",
                             "pathname", "search", "hash", "origin"}) {
      if (!c.contains(name)) continue;
      EXPECT_EQ(field(*url, name), c[name].get<std::string>()) << name;
    }
  }
  EXPECT_GT(run, 800);
}

// A serialised URL must read back as itself, or a stored URL would change on every pass.
TEST(Url, SerialisationReadsBackUnchanged) {
  for (const Json& c : load_wpt_cases()) {
    if (!c.is_object() || !c.contains("href")) continue;
    const std::string href = c["href"].get<std::string>();
    std::optional<Url> again = parse_url(href);
    ASSERT_TRUE(again) << href;
    EXPECT_EQ(again->href(), href);
  }
}

TEST(Url, ResolvesAgainstABase) {
  auto base = parse_url("https://user:pw@example.com:8443/a/b/c?q=1#f");
  ASSERT_TRUE(base);
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"d", "https://user:pw@example.com:8443/a/b/d"},
      {"../../../../x", "https://user:pw@example.com:8443/x"},
      {"%2e%2E/y", "https://user:pw@example.com:8443/a/y"},
      {"?r", "https://user:pw@example.com:8443/a/b/c?r"},
      {"#g", "https://user:pw@example.com:8443/a/b/c?q=1#g"},
      {"", "https://user:pw@example.com:8443/a/b/c?q=1"},
      {"//other.org", "https://other.org/"},
      {"\\\\other.org\\p", "https://other.org/p"},
      {"HTTP://X.ORG:80/", "http://x.org/"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input, &*base);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.expected) << c.input;
  }
}

TEST(Url, InvalidUtf8NeverFailsOrCrashes) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  } cases[] = {
      {"http://example.com/\xFF\xFE", "http://example.com/%EF%BF%BD%EF%BF%BD"},
      // A truncated sequence is one replacement character, as browsers decode it.
      {"http://example.com/?\xE2\x82", "http://example.com/?%EF%BF%BD"},
      {"sc:\xC0\xAF#\xED\xA0\x80", "sc:%EF%BF%BD%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      // The host decodes to U+FFFD, which no domain may hold.
      {"http://ex%FFample.com/", std::nullopt},
      {"http://\xFF/", std::nullopt},
      {std::string("http://a\0b/", 11), std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_EQ(url.has_value(), c.expected.has_value()) << c.input;
    if (url) {
      EXPECT_EQ(url->href(), *c.expected);
    }
  }
}

TEST(FormUrlencoded, ParsesPairs) {
  struct Case {
    const char* input;
    FormPairs expected;
  } cases[] = {
      {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      {"q=hello+world%21", {{"q", "hello world!"}}},
      {"name&=v&&x=", {{"name", ""}, {"", "v"}, {"x", ""}}},
      {"a=1=2", {{"a", "1=2"}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"e=%C3%A9&inv=%FF", {{"e", "\xC3\xA9"}, {"inv", "\xEF\xBF\xBD"}}},
      {"%2B=%2b+", {{"+", "+ "}}},
      {"", {}},
      {"&&", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.input), c.expected) << c.input;
}

TEST(FormUrlencoded, SerialisesKeepingOnlyAlphanumericsAndFourMarks) {
  EXPECT_EQ(serialize_form_urlencoded({{"a b", "c&d=e"}, {"x", ""}}), "a+b=c%26d%3De&x=");
  EXPECT_EQ(serialize_form_urlencoded({{"k", "*-._~!'()+/?\xC3\xA9"}}),
            "k=*-._%7E%21%27%28%29%2B%2F%3F%C3%A9");
  EXPECT_EQ(serialize_form_urlencoded({}), "");
  EXPECT_EQ(form_urlencode("a b & c"), "a+b+%26+c");
  EXPECT_EQ(form_urlencode(""), "");
  const FormPairs round = {{"q", "a+b c"}, {"", "%"}};
  EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(round)), round);
}

TEST(Url, PercentDecodeKeepsMalformedSequences) {
  EXPECT_EQ(percent_decode("%41%62c%2f"), "Abc/");
  EXPECT_EQ(percent_decode("%zz%4%"), "%zz%4%");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
}

// The edits used to clean a URL before it is stored.
TEST(Url, SettersCleanCredentialsQueryAndFragment) {
  struct Case {
    const char* input;
    void (*edit)(Url&);
    const char* expected;
  } cases[] = {
      {"https://user:secret@example.com/p",
       [](Url& u) {
         u.set_username("");
         u.set_password("");
       },
       "https://example.com/p"},
      {"https://user@example.com/", [](Url& u) { u.set_username(""); }, "https://example.com/"},
      {"https://:pw@example.com/", [](Url& u) { u.set_password(""); }, "https://example.com/"},
      {"https://example.com/", [](Url& u) { u.set_username("a b@c"); },
       "https://a%20b%40c@example.com/"},
      // URLs without a host or of the file scheme cannot carry credentials.
      {"file:///tmp/x", [](Url& u) { u.set_username("me"); }, "file:///tmp/x"},
      {"mailto:a@b", [](Url& u) { u.set_password("pw"); }, "mailto:a@b"},
      {"https://example.com/p?token=1", [](Url& u) { u.set_query(std::nullopt); },
       "https://example.com/p"},
      {"https://example.com/p?sid=1&x=a+b",
       [](Url& u) {
         u.set_query(serialize_form_urlencoded({{"x", "a b"}}));
       },
       "https://example.com/p?x=a+b"},
      {"https://example.com/", [](Url& u) { u.set_query("it's <q>\t#"); },
       "https://example.com/?it%27s%20%3Cq%3E%23"},
      {"sc://h/", [](Url& u) { u.set_query("it's"); }, "sc://h/?it's"},
      {"https://example.com/#access_token=x", [](Url& u) { u.set_fragment(std::nullopt); },
       "https://example.com/"},
      {"https://example.com/", [](Url& u) { u.set_fragment("a b"); }, "https://example.com/#a%20b"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << c.input;
    c.edit(*url);
    EXPECT_EQ(url->href(), c.expected) << c.input;
    auto again = parse_url(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
}

}  // namespace
}  // namespace vellumark
