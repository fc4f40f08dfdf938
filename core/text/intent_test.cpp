#include "core/text/intent.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumark {
namespace {

struct MatchCase {
  const char* text;
  const char* whole;  // null when nothing matches
  const char* group1;
};

void expect_matches(const Regex& re, std::span<const MatchCase> cases) {
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = re.find(c.text);
    if (!c.whole) {
      EXPECT_FALSE(m) << m->group(0);
      continue;
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(0), c.whole);
    EXPECT_EQ(m->group(1), c.group1);
  }
}

TEST(Intent, SourceMentionFindsTheServiceAfterAPreposition) {
  const MatchCase cases[] = {
      {"invoice from gmail", "from gmail", "gmail"},
      {"file shared via my google drive", "shared via my google drive", "google drive"},
      {"photos from the drive", "from the drive", "drive"},
      {"notes on notion", "on notion", "notion"},
      {"notion", nullptr, nullptr},
      {"sent by e-mail", "sent by e-mail", "e-mail"},
      {"sent by Whats   App", "sent by Whats   App", "Whats   App"},
      {"invoice from mail", "from mail", "mail"},
      {"downloaded From Chat GPT", "downloaded From Chat GPT", "Chat GPT"},
      // The leftmost mention wins.
      {"on github from slack", "on github", "github"},
      // The alias must end at a word boundary.
      {"from gmailbox", nullptr, nullptr},
      {"from emails", nullptr, nullptr},
      {"frommy slack", nullptr, nullptr},
  };
  expect_matches(source_mention_pattern(), cases);
}

// Every alias of the table is read back whole, as the alias of its own row: the pattern is
// built from the table in order, with the spaces widened and the hyphen literal.
TEST(Intent, EveryAliasOfTheSourceTableIsRecognised) {
  ASSERT_EQ(source_aliases().size(), 15u);
  for (const SourceAliases& source : source_aliases()) {
    for (std::string_view alias : source.aliases) {
      std::string text = "the thing from " + std::string(alias) + " yesterday";
      auto m = source_mention_pattern().find(text);
      ASSERT_TRUE(m) << alias;
      EXPECT_EQ(m->group(1), alias) << source.key;
    }
  }
}

TEST(Intent, TimePhraseAsTypedLeavesOutTheLeadingPreposition) {
  const MatchCase cases[] = {
      {"photos from last 3 days", "from last 3 days", "last 3 days"},
      {"trip in march 2024", "in march 2024", "march 2024"},
      {"bills from last week", "from last week", "last week"},
      {"pictures in march", "in march", "march"},
      {"during this year", "during this year", "this year"},
      {"what happened last night", "last night", "last night"},
      {"meeting on Monday", "on Monday", "Monday"},
      {"2 weeks ago", "2 weeks ago", "2 weeks ago"},
      // Forms only the time parser reads.
      {"around 3pm", nullptr, nullptr},
      {"earlier", nullptr, nullptr},
      {"on mon", nullptr, nullptr},
      {"two weeks ago", nullptr, nullptr},
  };
  expect_matches(time_phrase_pattern(), cases);
}

TEST(Intent, ProvenanceWordsAreNotQueryWords) {
  for (const char* w : {"Sent", "ME", "I", "someone", "Friend", "downloaded"})
    EXPECT_FALSE(is_query_word(w)) << w;
  for (const char* w : {"invoice", "sentence", "mine", "", "friends"})
    EXPECT_TRUE(is_query_word(w)) << w;
}

}  // namespace
}  // namespace vellumark
