/*
 * Recognises where a query says something came from, the time phrase in it, and the words that
 * only tell how it arrived. One table of sources and aliases feeds both the list handed to callers
 * and the mention pattern, so a new alias reaches both. The time pattern and the word filter don't
 * depend on that table.
 */
#include "core/text/intent.h"

#include <array>
#include <string>

#include "core/base/unicode.h"

namespace vellumark {

namespace {

using Aliases = std::span<const std::string_view>;

constexpr std::string_view kWhatsapp[] = {"whatsapp", "whats app"};
constexpr std::string_view kGmail[] = {"gmail", "google mail"};
constexpr std::string_view kOutlook[] = {"outlook", "hotmail"};
constexpr std::string_view kEmail[] = {"email", "e-mail", "mail"};
constexpr std::string_view kChatgpt[] = {"chatgpt", "chat gpt", "openai"};
constexpr std::string_view kClaude[] = {"claude"};
constexpr std::string_view kTelegram[] = {"telegram"};
constexpr std::string_view kSlack[] = {"slack"};
constexpr std::string_view kDrive[] = {"google drive", "gdrive", "drive"};
constexpr std::string_view kDropbox[] = {"dropbox"};
constexpr std::string_view kOnedrive[] = {"onedrive", "sharepoint"};
constexpr std::string_view kNotion[] = {"notion"};
constexpr std::string_view kGithub[] = {"github"};
constexpr std::string_view kFigma[] = {"figma"};
constexpr std::string_view kLinkedin[] = {"linkedin"};

// The spans point into the arrays above, which live as long as the program. The size is written
// out: a surplus row fails to compile, while a missing one leaves an entry with an empty key and
// no aliases.
constexpr std::array<SourceAliases, 15> kSources{{
    {"whatsapp", Aliases(kWhatsapp)},
    {"gmail", Aliases(kGmail)},
    {"outlook", Aliases(kOutlook)},
    {"email", Aliases(kEmail)},
    {"chatgpt", Aliases(kChatgpt)},
    {"claude", Aliases(kClaude)},
    {"telegram", Aliases(kTelegram)},
    {"slack", Aliases(kSlack)},
    {"drive", Aliases(kDrive)},
    {"dropbox", Aliases(kDropbox)},
    {"onedrive", Aliases(kOnedrive)},
    {"notion", Aliases(kNotion)},
    {"github", Aliases(kGithub)},
    {"figma", Aliases(kFigma)},
    {"linkedin", Aliases(kLinkedin)},
}};

// The aliases in table order, spaces widened to "\s+"; they hold only letters, spaces and
// hyphens, which the pattern reads literally.
std::string mention_pattern_text() {
  std::string alternatives;
  for (const SourceAliases& source : kSources) {
    for (std::string_view alias : source.aliases) {
      // The bar goes between aliases only; an empty first alternative would let a bare "from "
      // count as a mention.
      if (!alternatives.empty()) alternatives += '|';
      for (char c : alias) {
        if (c == ' ')
          alternatives += R"(\s+)";
        else
          alternatives += c;
      }
    }
  }
  // The alternatives sit inside group 1, so the closing \b applies to each of them: "from
  // gmailbox" doesn't match through "gmail".
  return R"((?i)\b(?:(?:downloaded|saved|received|sent|shared|got|came|exported|attached)\s+)?(?:from|on|via|through|in|by)\s+(?:my\s+|the\s+|a\s+)?()" +
         alternatives + R"()\b)";
}

// Entries must be lower case, since only the queried word is lowered.
constexpr std::array<std::string_view, 18> kProvenanceWords{
    "someone",    "somebody", "sent",  "send", "me",   "shared",
    "downloaded", "received", "saved", "got",  "came", "attached",
    "exported",   "i",        "they",  "he",   "she",  "friend"};

}  // namespace

std::span<const SourceAliases> source_aliases() {
  return kSources;
}

const Regex& source_mention_pattern() {
  static const Regex re(mention_pattern_text());
  return re;
}

const Regex& time_phrase_pattern() {
  // The outer preposition is taken first and stays out of group 1: "on Monday" gives "Monday". A
  // year needs exactly four digits, so "march 20245" gives just "march".
  static const Regex re(
      R"((?i)\b(?:(?:in|from|on|during)\s+)?(today|yesterday|this\s+(?:week|month|year|morning|afternoon|evening)|last\s+(?:week|month|year|night)|(?:last|past)\s+\d{1,3}\s+(?:days?|weeks?|months?)|\d{1,3}\s+(?:days?|weeks?|months?)\s+ago|(?:(?:last|this|on|from)\s+)?(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday)|(?:in\s+)?(?:january|february|march|april|may|june|july|august|september|october|november|december)(?:\s+\d{4})?)\b)");
  return re;
}

bool is_query_word(std::string_view word) {
  std::string lower = to_lower(word);
  // Whole words are compared, so "friends" passes although "friend" is listed.
  for (std::string_view w : kProvenanceWords)
    if (lower == w) return false;
  return true;
}

}  // namespace vellumark
