#include "core/embed/tokenizer.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex.h>
#include <unistd.h>

#include <cstdlib>

#include "core/base/json.h"
#include "core/base/work_meter.h"
#include "core/testing/temp_dir.h"
#include "core/testing/tiny_model.h"

namespace vellumark {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find(' ', pos);
    if (end == std::string::npos) end = s.size();
    if (end > pos) out.push_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

Json published_json() {
  return *parse_json(testing::bert_tokenizer_json(testing::tiny_vocab()));
}

Tokenizer tokenizer_from(const Json& json) {
  auto tokenizer = Tokenizer::from_json(json.dump());
  EXPECT_TRUE(tokenizer.has_value()) << (tokenizer ? "" : to_string(tokenizer.error()));
  return std::move(*tokenizer);
}

// Hand-worked expectations for the published BERT pipeline over the tiny vocabulary.
TEST(TokenizerTest, BertPipelineSplitsNormalisesAndPiecesWords) {
  struct Case {
    std::string text;
    std::string tokens;  // space-separated, special tokens included
  };
  const Case cases[] = {
      {"Hello, World!", "[CLS] hello , world ! [SEP]"},
      // Accents go with lower-casing; upper-case accented letters too.
      {"Café RÉSUMÉ naïve", "[CLS] cafe resume naive [SEP]"},
      // Each CJK ideograph is a word of its own, even inside Latin text.
      {"我爱猫", "[CLS] 我 爱 猫 [SEP]"},
      {"中文text", "[CLS] 中 文 text [SEP]"},
      // ASCII symbols count as punctuation; so do Unicode P* characters.
      {"don't-stop", "[CLS] don ' t - stop [SEP]"},
      {"$5+3", "[CLS] $ 5 + 3 [SEP]"},
      {"¿hello—world?", "[CLS] ¿ hello — world ? [SEP]"},
      // Continuations.
      {"playing player plays", "[CLS] play ##ing play ##er play ##s [SEP]"},
      {"unplayable", "[CLS] un ##play ##able [SEP]"},
      {"50", "[CLS] 5 ##0 [SEP]"},
      // A word that cannot be covered to its end is one unknown token, not a partial one.
      {"xyz playx cat", "[CLS] [UNK] [UNK] cat [SEP]"},
      // Whitespace of every kind separates; control and format characters vanish.
      {"hello\tworld\nnew\u00a0york\u3000cat", "[CLS] hello world new york cat [SEP]"},
      {std::string("hel\0lo", 6), "[CLS] hello [SEP]"},
      {"hel\u200blo wor\u00adld \ufffd", "[CLS] hello world [SEP]"},
      // Special tokens written in the text are recognised as given, not lower-cased ones.
      {"hello [SEP] world", "[CLS] hello [SEP] world [SEP]"},
      {"[sep]", "[CLS] [ [UNK] ] [SEP]"},
      {"", "[CLS] [SEP]"},
      {"   ", "[CLS] [SEP]"},
      // Invalid UTF-8 becomes U+FFFD, which cleaning removes.
      {"cat\xff\xfe dog", "[CLS] cat dog [SEP]"},
  };
  Tokenizer tokenizer = tokenizer_from(published_json());
  for (const auto& c : cases) {
    auto encoding = tokenizer.encode(c.text);
    ASSERT_TRUE(encoding) << c.text;
    EXPECT_THAT(encoding->tokens, ElementsAreArray(split_words(c.tokens))) << c.text;
    ASSERT_EQ(encoding->ids.size(), encoding->tokens.size());
    for (size_t i = 0; i < encoding->ids.size(); ++i)
      EXPECT_EQ(encoding->ids[i], tokenizer.token_to_id(encoding->tokens[i])) << c.text;
    EXPECT_THAT(encoding->type_ids, ::testing::Each(0u));
    EXPECT_THAT(encoding->attention_mask, ::testing::Each(1));
  }
}

TEST(TokenizerTest, LongestWordLimitCountsCharacters) {
  Tokenizer tokenizer = tokenizer_from(published_json());
  auto pieces = [&](size_t zeros) {
    auto e = tokenizer.encode("5" + std::string(zeros, '0'));
    return e ? e->tokens.size() - 2 : 0;
  };
  EXPECT_EQ(pieces(99), 100u);  // 100 characters: still split into pieces
  EXPECT_EQ(pieces(100), 1u);   // 101 characters: one unknown token
}

TEST(TokenizerTest, NormaliserOptionsAreHonoured) {
  struct Case {
    Json normalizer;
    std::string text;
    std::string tokens;
  };
  const Case cases[] = {
      // strip_accents null follows lowercase; false keeps the accent, so "café" is unknown.
      {{{"type", "BertNormalizer"}, {"lowercase", true}, {"strip_accents", false}},
       "Café cafe",
       "[CLS] [UNK] cafe [SEP]"},
      {{{"type", "BertNormalizer"}, {"lowercase", false}, {"strip_accents", true}},
       "Cafe café",
       "[CLS] [UNK] cafe [SEP]"},
      {{{"type", "BertNormalizer"}, {"handle_chinese_chars", false}}, "中文", "[CLS] [UNK] [SEP]"},
      {nullptr, "Hello hello", "[CLS] [UNK] hello [SEP]"},
  };
  for (const auto& c : cases) {
    Json json = published_json();
    json["normalizer"] = c.normalizer;
    Tokenizer tokenizer = tokenizer_from(json);
    auto encoding = tokenizer.encode(c.text);
    ASSERT_TRUE(encoding);
    EXPECT_THAT(encoding->tokens, ElementsAreArray(split_words(c.tokens))) << c.normalizer.dump();
  }
}

// A tokenizer with no normaliser or post-processor whose vocabulary holds every expected
// piece, so the tokens show exactly how the pre-tokenizer cut the text.
Tokenizer split_tokenizer(const Json& pre_tokenizer, const std::vector<std::string>& pieces) {
  Json vocab = {{"[UNK]", 0}};
  for (const auto& p : pieces)
    if (!vocab.contains(p)) vocab[p] = vocab.size();
  Json json = {{"normalizer", nullptr},
               {"pre_tokenizer", pre_tokenizer},
               {"post_processor", nullptr},
               {"model", {{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"vocab", vocab}}}};
  return tokenizer_from(json);
}

TEST(TokenizerTest, SplitPreTokenizerBehaviours) {
  struct Case {
    Json pattern;
    std::string behavior;
    bool invert;
    std::string text;
    std::vector<std::string> pieces;
  };
  const Json dash = {{"String", "-"}};
  const Case cases[] = {
      {dash, "Removed", false, "hello-world--new", {"hello", "world", "new"}},
      {dash, "Isolated", false, "hello-world--new", {"hello", "-", "world", "-", "-", "new"}},
      {dash, "MergedWithPrevious", false, "hello-world--new", {"hello-", "world-", "-", "new"}},
      {dash, "MergedWithNext", false, "hello-world--new", {"hello", "-world", "-", "-new"}},
      {dash, "Contiguous", false, "hello-world--new", {"hello", "-", "world", "--", "new"}},
      // A literal string is not a pattern: "." matches only a dot.
      {{{"String", "."}}, "Removed", false, "a.b-c", {"a", "b-c"}},
      // Inverted, the pattern names what to keep.
      {{{"Regex", "\\w+"}}, "Removed", true, "hi, there!", {"hi", "there"}},
      // Oniguruma syntax: Unicode classes and look-ahead.
      {{{"Regex", "\\p{L}+|\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"}},
       "Isolated",
       false,
       "héllo 123!!",
       {"héllo", " ", "123", "!!"}},
  };
  for (const auto& c : cases) {
    Json pre = {
        {"type", "Split"}, {"pattern", c.pattern}, {"behavior", c.behavior}, {"invert", c.invert}};
    Tokenizer tokenizer = split_tokenizer(pre, c.pieces);
    auto encoding = tokenizer.encode(c.text);
    ASSERT_TRUE(encoding);
    EXPECT_THAT(encoding->tokens, ElementsAreArray(c.pieces)) << c.behavior << " " << c.text;
  }

  // A sequence applies its steps in order, each to every piece of the one before.
  Json sequence = {{"type", "Sequence"},
                   {"pretokenizers",
                    {{{"type", "Split"}, {"pattern", {{"String", "|"}}}, {"behavior", "Removed"}},
                     {{"type", "BertPreTokenizer"}}}}};
  Tokenizer tokenizer = split_tokenizer(sequence, {"a", "b", "c", "!"});
  auto encoding = tokenizer.encode("a|b c!");
  ASSERT_TRUE(encoding);
  EXPECT_THAT(encoding->tokens, ElementsAreArray({"a", "b", "c", "!"}));
}

TEST(TokenizerTest, UnsupportedOrBrokenFilesFailToLoad) {
  struct Case {
    std::string what;
    std::function<void(Json&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"normalizer",
       [](Json& j) {
         j["normalizer"] = {{"type", "Precompiled"}};
       },
       "unsupported normalizer `Precompiled`"},
      {"pre_tokenizer",
       [](Json& j) {
         j["pre_tokenizer"] = {{"type", "Metaspace"}};
       },
       "unsupported pre_tokenizer `Metaspace`"},
      {"model", [](Json& j) { j["model"]["type"] = "BPE"; }, "unsupported model `BPE`"},
      {"post_processor",
       [](Json& j) {
         j["post_processor"] = {{"type", "RobertaProcessing"}};
       },
       "unsupported post_processor `RobertaProcessing`"},
      {"unknown token", [](Json& j) { j["model"]["vocab"].erase("[UNK]"); },
       "the unknown token `[UNK]` is not in the vocabulary"},
      {"pattern",
       [](Json& j) {
         j["pre_tokenizer"] = {
             {"type", "Split"}, {"pattern", {{"Regex", "("}}}, {"behavior", "Removed"}};
       },
       "invalid pattern ("},
      {"behaviour",
       [](Json& j) {
         j["pre_tokenizer"] = {
             {"type", "Split"}, {"pattern", {{"Regex", "a"}}}, {"behavior", "Sideways"}};
       },
       "unsupported split behavior"},
      {"template", [](Json& j) { j["post_processor"]["special_tokens"].erase("[SEP]"); },
       "unknown special token `[SEP]`"},
      {"field type", [](Json& j) { j["added_tokens"][0]["special"] = "yes"; }, "type_error"},
  };
  for (const auto& c : cases) {
    Json json = published_json();
    c.change(json);
    auto tokenizer = Tokenizer::from_json(json.dump());
    ASSERT_FALSE(tokenizer) << c.what;
    EXPECT_THAT(to_string(tokenizer.error()), HasSubstr(c.message)) << c.what;
  }
  EXPECT_FALSE(Tokenizer::from_json("{\"model\": "));

  testing::TempDir dir;
  auto missing = Tokenizer::from_file(dir / "tokenizer.json");
  ASSERT_FALSE(missing);
  EXPECT_THAT(to_string(missing.error()), StartsWith("could not open"));
}

TEST(TokenizerTest, TruncationKeepsRoomForSpecialTokens) {
  Tokenizer tokenizer = tokenizer_from(published_json());
  tokenizer.set_truncation(Truncation{.max_length = 5});
  auto encoding = tokenizer.encode("hello world new york search");
  ASSERT_TRUE(encoding);
  EXPECT_THAT(encoding->tokens, ElementsAreArray({"[CLS]", "hello", "world", "new", "[SEP]"}));
  // Short texts are left alone.
  EXPECT_EQ(tokenizer.encode("cat")->size(), 3u);

  tokenizer.set_truncation(Truncation{.max_length = 1});
  EXPECT_FALSE(tokenizer.encode("cat"));
}

TEST(TokenizerTest, BatchIsPaddedOnTheRightToItsLongestText) {
  Tokenizer tokenizer = tokenizer_from(published_json());
  tokenizer.set_padding(Padding{});
  const std::vector<std::string> texts = {"cat", "hello new york", "", "the cat and the dog"};
  auto batch = tokenizer.encode_batch(texts);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const Encoding& e = (*batch)[i];
    auto alone = tokenizer.encode(texts[i]);
    ASSERT_TRUE(alone);
    ASSERT_EQ(e.size(), 7u);
    for (size_t p = 0; p < e.size(); ++p) {
      bool real = p < alone->size();
      EXPECT_EQ(e.ids[p], real ? alone->ids[p] : 0u);
      EXPECT_EQ(e.tokens[p], real ? alone->tokens[p] : "[PAD]");
      EXPECT_EQ(e.attention_mask[p], real ? 1 : 0);
      EXPECT_EQ(e.type_ids[p], 0u);
    }
  }
  // Without padding every encoding keeps its own length.
  tokenizer.set_padding(std::nullopt);
  EXPECT_EQ(tokenizer.encode_batch(texts)->front().size(), 3u);
}

TEST(TokenizerTest, BertProcessingAddsClsAndSep) {
  Json json = published_json();
  json["post_processor"] = {
      {"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}};
  Tokenizer tokenizer = tokenizer_from(json);
  EXPECT_THAT(tokenizer.encode("cat")->tokens, ElementsAreArray({"[CLS]", "cat", "[SEP]"}));
  EXPECT_EQ(tokenizer.special_token_count(), 2u);
}

// Every added token is looked for across the text once: a text made of one of them, over and
// over, must not make the tokens it lacks be searched for again after every match.
TEST(TokenizerTest, SplittingAtAddedTokensReadsTheTextOncePerToken) {
  Tokenizer tokenizer = tokenizer_from(published_json());
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += "[SEP] ";
  WorkMeter meter;
  auto encoded = tokenizer.encode(text);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->tokens.front(), "[CLS]");
  EXPECT_EQ(encoded->tokens[1], "[SEP]");
  // Both passes (raw and normalised text) read at most the text once per added token.
  EXPECT_LT(meter.units(), 2 * 8 * text.size());
}

// Oniguruma, linked for the tokenizer, exports the POSIX names regcomp, regexec and regfree
// too. A system library that compiles and matches a POSIX expression through them (mesa does,
// when GTK opens a display) must reach the C library's, as it was written for: Oniguruma's
// read its flags as other ones, and under the sanitizers a compiled expression of one library
// handed to the other's regexec hung the program (the alarm ends that here).
TEST(TokenizerBesideSystemLibraries, TheirPosixExpressionsReachTheCLibrary) {
  EXPECT_EXIT(
      {
        ::alarm(30);
        // Looked up as a library's call is bound: by name, in the whole program.
        using Compile = int (*)(regex_t*, const char*, int);
        using Match = int (*)(const regex_t*, const char*, std::size_t, regmatch_t*, int);
        using Release = void (*)(regex_t*);
        auto compile = reinterpret_cast<Compile>(::dlsym(RTLD_DEFAULT, "regcomp"));
        auto match = reinterpret_cast<Match>(::dlsym(RTLD_DEFAULT, "regexec"));
        auto release = reinterpret_cast<Release>(::dlsym(RTLD_DEFAULT, "regfree"));
        regex_t expression;
        if (compile(&expression, "^x11_[a-z]+$", REG_EXTENDED | REG_NOSUB) != 0) std::_Exit(2);
        const bool matched = match(&expression, "x11_pasteboard", 0, nullptr, 0) == 0;
        const bool missed = match(&expression, "x11-pasteboard", 0, nullptr, 0) == REG_NOMATCH;
        release(&expression);
        std::_Exit(matched && missed ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vellumark
