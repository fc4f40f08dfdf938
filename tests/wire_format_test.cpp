// The host and the application read the bridge's messages with readers of their own (they
// share only the values, bridge-wire/wire_types.h). Both must take the same lines the same
// way, and what the host writes must read back at the application as the message the
// extension sent.
#include <gtest/gtest.h>

#include <random>

#include "core/base/json.h"
#include "desktop/bridge/extension_message.h"
#include "native-host/messages.h"

namespace vellumark {
namespace {

// Text with the characters that need care: quotes, reverse solidus, control codes, the
// solidus, non-ASCII letters and a character outside the basic plane.
std::string awkward_text(std::mt19937& rng) {
  static const char* const pieces[] = {"a",
                                       "Z",
                                       " ",
                                       "\"",
                                       "\\",
                                       "/",
                                       "\t",
                                       "\n",
                                       "\x01",
                                       "\x1f",
                                       "\x7f",
                                       "\xC3\xA9",
                                       "\xE2\x80\x94",
                                       "\xF0\x9F\x98\x80",
                                       "{",
                                       "}",
                                       ":",
                                       ","};
  std::string out;
  const int n = static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i) out += pieces[rng() % std::size(pieces)];
  return out;
}

std::int64_t awkward_integer(std::mt19937& rng) {
  static const std::int64_t values[] = {0, 1, -1, 12, 1772359200000, INT64_MAX, INT64_MIN};
  return values[rng() % std::size(values)];
}

// An extension's message as a JSON object, members in a random order, optional ones left
// out at random.
OrderedJson random_message(std::mt19937& rng) {
  std::vector<std::pair<std::string, OrderedJson>> members;
  const int kind = static_cast<int>(rng() % 4);
  members.push_back({"browser", awkward_text(rng)});
  if (kind == 0) {
    members.push_back({"type", "hello"});
    if (rng() % 2) members.push_back({"version", awkward_text(rng)});
    if (rng() % 2) members.push_back({"extension_id", awkward_text(rng)});
  } else if (kind == 1) {
    members.push_back({"type", "page"});
    members.push_back({"url", awkward_text(rng)});
    members.push_back({"ts", awkward_integer(rng)});
    if (rng() % 2) members.push_back({"title", awkward_text(rng)});
    if (rng() % 2)
      members.push_back({"tab_id", rng() % 3 ? OrderedJson(awkward_integer(rng)) : OrderedJson()});
    if (rng() % 2)
      members.push_back(
          {"window_id", rng() % 3 ? OrderedJson(awkward_integer(rng)) : OrderedJson()});
    if (rng() % 2) members.push_back({"incognito", rng() % 2 == 0});
    if (rng() % 2)
      members.push_back({"selection", rng() % 3 ? OrderedJson(awkward_text(rng)) : OrderedJson()});
  } else if (kind == 2) {
    members.push_back({"type", "status_request"});
  } else {
    members.push_back({"type", "focus"});
    if (rng() % 2)
      members.push_back(
          {"window_id", rng() % 3 ? OrderedJson(awkward_integer(rng)) : OrderedJson()});
  }
  if (rng() % 3 == 0) members.push_back({"unknown", OrderedJson::array({1, {{"x", 2}}})});
  std::shuffle(members.begin(), members.end(), rng);
  OrderedJson object = OrderedJson::object();
  for (auto& [key, value] : members) object[key] = value;
  return object;
}

TEST(WireFormat, WhatTheHostWritesTheAppReadsAsSent) {
  std::mt19937 rng(20260301);
  for (int i = 0; i < 3000; ++i) {
    const std::string sent = dump_compact(random_message(rng));
    auto at_host = host::parse_extension_message(sent);
    ASSERT_TRUE(at_host) << sent << ": " << at_host.error();
    const std::string line = host::to_line(*at_host);
    auto at_app = app::parse_extension_message(line);
    ASSERT_TRUE(at_app) << line << ": " << at_app.error().message;
    EXPECT_EQ(*at_app, *at_host) << line;
    // The host's line is its own fixed point, and the app reads the original the same way.
    EXPECT_EQ(host::to_line(*host::parse_extension_message(line)), line);
    auto direct = app::parse_extension_message(sent);
    ASSERT_TRUE(direct) << sent;
    EXPECT_EQ(*direct, *at_host) << sent;
  }
}

TEST(WireFormat, BothReadersRefuseAndAcceptTheSameDamagedLines) {
  std::mt19937 rng(7);
  const char replacements[] = {'"', '\\', '{',  '}',    ',',    ':', '1', '.', 'e',
                               '-', ' ',  '\0', '\xff', '\xc3', '[', ']', 'n', 't'};
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string line = dump_compact(random_message(rng));
    const int damage = 1 + static_cast<int>(rng() % 3);
    for (int d = 0; d < damage; ++d) {
      std::size_t at = rng() % line.size();
      switch (rng() % 3) {
        case 0:
          line[at] = replacements[rng() % std::size(replacements)];
          break;
        case 1:
          line.erase(at, 1 + rng() % 3);
          break;
        default:
          line.insert(at, 1, replacements[rng() % std::size(replacements)]);
      }
      if (line.empty()) line = "{";
    }
    auto at_host = host::parse_extension_message(line);
    auto at_app = app::parse_extension_message(line);
    // The one difference the formats allow: the app takes a status request without a
    // browser, the host does not.
    if (!at_host && at_app && std::holds_alternative<StatusRequest>(*at_app)) continue;
    ASSERT_EQ(at_host.has_value(), at_app.has_value())
        << line << "\nhost: " << (at_host ? "accepted" : at_host.error())
        << "\napp: " << (at_app ? "accepted" : at_app.error().message);
    if (at_host) {
      ++accepted;
      EXPECT_EQ(*at_app, *at_host) << line;
    }
  }
  EXPECT_GT(accepted, 100);  // the damage left some lines whole enough to read
}

TEST(WireFormat, TheAppsRepliesReachTheBrowserUnchanged) {
  for (bool capturing : {true, false}) {
    for (bool selection : {true, false}) {
      std::string line = app::reply_line(app::status_reply(capturing, selection));
      auto at_host = host::parse_app_reply(line);
      ASSERT_TRUE(at_host) << line;
      line.pop_back();  // the line feed
      EXPECT_EQ(host::to_json(*at_host), line);
    }
  }
  EXPECT_EQ(host::to_json(*host::parse_app_reply(app::reply_line(Ack{}))), R"({"type":"ack"})");
}

}  // namespace
}  // namespace vellumark
