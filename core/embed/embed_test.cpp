#include "core/embed/embed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "core/base/json.h"
#include "core/testing/temp_dir.h"
#include "core/testing/tiny_model.h"

namespace vellumark {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TinyModelOptions;

std::unique_ptr<MiniLmEmbedder> load_or_fail(const std::filesystem::path& dir) {
  auto embedder = MiniLmEmbedder::load(dir);
  EXPECT_TRUE(embedder) << (embedder ? "" : to_string(embedder.error()));
  return embedder ? std::move(*embedder) : nullptr;
}

float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return INFINITY;
  float worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

float length(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(sum));
}

std::string repeat(const std::string& words, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += words;
  return out;
}

// The encoder, the tokenizer and both weight files against the NumPy forward pass.
TEST(EmbedTest, VectorsMatchIndependentNumpyComputation) {
  struct Case {
    std::string name;
    TinyModelOptions options;
  };
  const Case cases[] = {
      {"floating point", {.write_q8 = false}},
      {"8-bit", {.write_f32 = false}},
      {"under the model_type prefix", {.write_q8 = false, .prefixed = true}},
  };
  const std::vector<std::string> texts = {
      "Hello, World!",
      "Café RÉSUMÉ naïve",
      "我爱猫 and the cat",
      "don't stop playing, player!",
      "unplayable xyz playx $5+3",
      "",
      repeat("hello world ", 150),  // cut to 256 tokens on both sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::write_tiny_model(dir.path(), c.options);
    auto embedder = load_or_fail(dir.path());
    ASSERT_NE(embedder, nullptr);
    auto vectors = embedder->embed(texts);
    ASSERT_TRUE(vectors) << to_string(vectors.error());
    auto reference = testing::run_reference(dir.path(), texts);
    ASSERT_EQ(reference.vectors.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i].substr(0, 40));
      EXPECT_EQ(embedder->tokenizer().encode(texts[i])->ids, reference.ids[i]);
      ASSERT_EQ((*vectors)[i].size(), 384u);
      // The two agree to about 1e-7; 1e-5 still tells erf GELU from its tanh approximation.
      EXPECT_LT(max_difference((*vectors)[i], reference.vectors[i]), 1e-5f);
    }
  }
}

TEST(EmbedTest, EightBitFileIsPreferredAndTheOtherIgnored) {
  const std::vector<std::string> texts = {"the cat and the dog", "new york"};
  TempDir both, f32_only;
  testing::write_tiny_model(both.path());
  testing::write_tiny_model(f32_only.path(), {.write_q8 = false});
  auto from_both = load_or_fail(both.path());
  auto from_f32 = load_or_fail(f32_only.path());
  ASSERT_TRUE(from_both && from_f32);
  auto reference = testing::run_reference(both.path(), texts);  // reads the 8-bit file
  auto a = from_both->embed(texts);
  auto b = from_f32->embed(texts);
  ASSERT_TRUE(a && b && reference.vectors.size() == 2);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_LT(max_difference((*a)[i], reference.vectors[i]), 1e-4f);
    // Quantisation moves the vectors further than rounding would: the choice is visible.
    EXPECT_GT(max_difference((*a)[i], (*b)[i]), 1e-3f);
  }

  // A damaged floating-point file beside a good 8-bit one is never read.
  testing::write_file(both / "model.safetensors", "not a weights file");
  auto again = load_or_fail(both.path());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*again->embed(texts), *a);
}

TEST(EmbedTest, EightBitValuesAreCentredOn128WithOneScalePerRow) {
  TempDir dir;
  const auto path = dir / "weights.safetensors";
  testing::write_safetensors(
      path, {
                testing::u8_tensor("matrix.q8", {2, 3}, {128, 0, 255, 128, 0, 255}),
                testing::f32_tensor("matrix.scale", {2}, {0.5f, 2.0f}),
                testing::u8_tensor("single.q8", {3}, {0, 128, 255}),
                testing::f32_tensor("single.scale", {1}, {0.25f}),
                testing::u8_tensor("each.q8", {3}, {0, 128, 255}),
                testing::f32_tensor("each.scale", {3}, {1.0f, 2.0f, 3.0f}),
                testing::f32_tensor("plain", {2}, {1.5f, -2.5f}),
                testing::f32_tensor("orphan.scale", {1}, {9.0f}),
            });
  auto file = SafetensorsFile::read(path);
  ASSERT_TRUE(file) << to_string(file.error());
  auto table = read_q8_weights(*file);
  ASSERT_TRUE(table) << to_string(table.error());
  struct Case {
    std::string name;
    std::vector<int64_t> shape;
    std::vector<float> values;
  };
  const Case cases[] = {
      {"matrix", {2, 3}, {0.0f, -64.0f, 63.5f, 0.0f, -256.0f, 254.0f}},
      {"single", {3}, {-32.0f, 0.0f, 31.75f}},
      {"each", {3}, {-128.0f, 0.0f, 381.0f}},
      {"plain", {2}, {1.5f, -2.5f}},
  };
  EXPECT_EQ(table->size(), std::size(cases));  // no scale is stored as a weight
  for (const auto& c : cases) {
    ASSERT_TRUE(table->contains(c.name)) << c.name;
    EXPECT_EQ(table->at(c.name).shape, c.shape) << c.name;
    EXPECT_EQ(table->at(c.name).values, c.values) << c.name;
  }

  // A scale that is neither one per row nor (for a vector) one or one per element.
  testing::write_safetensors(path, {testing::u8_tensor("m.q8", {2, 2}, {1, 2, 3, 4}),
                                    testing::f32_tensor("m.scale", {4}, {1, 1, 1, 1})});
  auto wrong = SafetensorsFile::read(path);
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(read_q8_weights(*wrong));

  // Values of another type in the 8-bit tensor's place would load as wrong weights.
  struct Mistyped {
    testing::TensorBytes tensor;
    const char* message;
  } mistyped[] = {
      {{"m.q8", "I8", {2, 2}, std::string("\x01\x02\x03\x04", 4)},
       "m.q8 holds I8 values; 8-bit weights must be U8"},
      {testing::f32_tensor("m.q8", {2, 2}, {1, 2, 3, 4}),
       "m.q8 holds F32 values; 8-bit weights must be U8"},
  };
  for (const Mistyped& m : mistyped) {
    testing::write_safetensors(path, {m.tensor, testing::f32_tensor("m.scale", {2}, {1, 1})});
    auto file = SafetensorsFile::read(path);
    ASSERT_TRUE(file) << m.tensor.dtype;
    auto loaded = read_q8_weights(*file);
    ASSERT_FALSE(loaded) << m.tensor.dtype;
    EXPECT_EQ(loaded.error().message, m.message);
  }
}

TEST(EmbedTest, LoadFailuresNameTheirCause) {
  struct Case {
    std::string name;
    TinyModelOptions options;
    std::function<void(const std::filesystem::path&)> damage;
    std::string message;  // the start of to_string(error)
  };
  auto write = [](const char* file, std::string content) {
    return [=](const std::filesystem::path& dir) { testing::write_file(dir / file, content); };
  };
  auto remove = [](const char* file) {
    return [=](const std::filesystem::path& dir) { std::filesystem::remove(dir / file); };
  };
  auto edit_config = [](std::function<void(Json&)> change) {
    return [=](const std::filesystem::path& dir) {
      Json config = *parse_json(testing::read_file(dir / "config.json"));
      change(config);
      testing::write_file(dir / "config.json", config.dump());
    };
  };
  const auto none = [](const std::filesystem::path&) {};
  const Case cases[] = {
      {"no config", {}, remove("config.json"), "config.json: could not open"},
      {"bad config JSON", {}, write("config.json", "{"), "bad model configuration"},
      {"config without hidden size",
       {},
       edit_config([](Json& c) { c.erase("hidden_size"); }),
       "bad model configuration: missing field `hidden_size`"},
      {"hidden size other than 384",
       {.hidden = 48, .heads = 4},
       none,
       "bad model configuration: hidden_size is 48"},
      {"no tokenizer", {}, remove("tokenizer.json"), "tokenizer: could not open"},
      {"unsupported tokenizer",
       {},
       write("tokenizer.json",
             R"({"model": {"type": "Unigram", "vocab": []}, "normalizer": null})"),
       "tokenizer: unsupported model `Unigram`"},
      {"8-bit scale missing",
       {.write_f32 = false, .omit_scale = true},
       none,
       "missing scale for embeddings.word_embeddings.weight"},
      {"no weights", {.write_f32 = false, .write_q8 = false}, none, "could not open"},
      {"truncated weights",
       {.write_q8 = false},
       [](const std::filesystem::path& dir) {
         std::filesystem::resize_file(dir / "model.safetensors", 1000);
       },
       ""},
      {"unsupported activation",
       {.write_q8 = false},
       edit_config([](Json& c) { c["hidden_act"] = "swish"; }),
       "unsupported hidden_act `swish`"},
      {"a layer more than the weights have",
       {.write_q8 = false},
       edit_config([](Json& c) { c["num_hidden_layers"] = 3; }),
       "missing tensor encoder.layer.2.attention.self.query.weight"},
      {"a vocabulary larger than the weights",
       {.write_q8 = false},
       edit_config([](Json& c) { c["vocab_size"] = 1000; }),
       "tensor embeddings.word_embeddings.weight has shape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::write_tiny_model(dir.path(), c.options);
    c.damage(dir.path());
    auto embedder = MiniLmEmbedder::load(dir.path());
    ASSERT_FALSE(embedder);
    EXPECT_THAT(to_string(embedder.error()), StartsWith(c.message));
  }
}

TEST(EmbedTest, PaddedTextGivesTheVectorItHasAlone) {
  TempDir dir;
  testing::write_tiny_model(dir.path());
  auto embedder = load_or_fail(dir.path());
  ASSERT_NE(embedder, nullptr);
  const std::string short_text = "cat";                  // [CLS] cat [SEP]
  const std::string long_text = repeat("the dog ", 19);  // 38 words: 40 tokens
  ASSERT_EQ(embedder->tokenizer().encode(short_text)->size(), 3u);
  ASSERT_EQ(embedder->tokenizer().encode(long_text)->size(), 40u);
  auto padded = embedder->tokenizer().encode_batch(std::vector{short_text, long_text});
  ASSERT_EQ(padded->front().size(), 40u);

  auto together = embedder->embed({short_text, long_text});
  auto short_alone = embedder->embed({short_text});
  auto long_alone = embedder->embed({long_text});
  ASSERT_TRUE(together && short_alone && long_alone);
  EXPECT_LT(max_difference((*together)[0], (*short_alone)[0]), 1e-5f);
  EXPECT_LT(max_difference((*together)[1], (*long_alone)[0]), 1e-5f);
}

TEST(EmbedTest, WordsAfterThe256thTokenHaveNoInfluence) {
  TempDir dir;
  testing::write_tiny_model(dir.path());
  auto embedder = load_or_fail(dir.path());
  ASSERT_NE(embedder, nullptr);
  const std::string head = repeat("new york ", 127);  // 254 tokens: the limit with [CLS], [SEP]
  const std::string a = head + "cat dog cat";
  const std::string b = head + "memory search file open";
  auto encoding = embedder->tokenizer().encode(a);
  ASSERT_EQ(encoding->size(), kMaxEmbedTokens);
  EXPECT_EQ(encoding->tokens.back(), "[SEP]");
  EXPECT_EQ(encoding->tokens[254], "york");

  auto vectors = embedder->embed({a, b, head});
  ASSERT_TRUE(vectors);
  EXPECT_LT(max_difference((*vectors)[0], (*vectors)[1]), 1e-6f);
  EXPECT_LT(max_difference((*vectors)[0], (*vectors)[2]), 1e-6f);
}

TEST(EmbedTest, VectorsHaveUnitLengthAndZeroPoolsStayZero) {
  const std::vector<std::string> texts = {"", "cat", repeat("hello world ", 20), "我爱猫"};
  TempDir dir, zero;
  testing::write_tiny_model(dir.path());
  testing::write_tiny_model(zero.path(), {.zero_output = true});
  auto embedder = load_or_fail(dir.path());
  auto zero_embedder = load_or_fail(zero.path());
  ASSERT_TRUE(embedder && zero_embedder);
  EXPECT_EQ(embedder->dim(), 384);

  auto vectors = embedder->embed(texts);
  ASSERT_TRUE(vectors);
  ASSERT_EQ(vectors->size(), texts.size());
  for (const auto& v : *vectors) EXPECT_NEAR(length(v), 1.0f, 1e-5f);

  auto zeros = zero_embedder->embed(texts);
  ASSERT_TRUE(zeros);
  for (const auto& v : *zeros) EXPECT_EQ(v, std::vector<float>(384, 0.0f));
}

TEST(EmbedTest, AbnormalFailureLeavesOrderlyFailuresBehind) {
  TempDir dir;
  testing::write_tiny_model(dir.path());
  auto embedder = load_or_fail(dir.path());
  ASSERT_NE(embedder, nullptr);
  int faults = 0;
  embedder->set_fault_for_testing([&] {
    ++faults;
    throw std::bad_alloc();
  });
  // An empty list never reaches the model.
  auto empty = embedder->embed({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(faults, 0);

  auto failed = embedder->embed({"cat"});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, HasSubstr("embedding failed"));
  embedder->set_fault_for_testing(nullptr);
  auto later = embedder->embed({"cat"});
  ASSERT_FALSE(later);
  EXPECT_THAT(later.error().message, HasSubstr("unusable"));
  EXPECT_EQ(faults, 1);
}

TEST(EmbedTest, ConcurrentCallsGiveTheVectorsOfSerialCalls) {
  TempDir dir;
  testing::write_tiny_model(dir.path());
  auto embedder = load_or_fail(dir.path());
  ASSERT_NE(embedder, nullptr);
  const std::vector<std::vector<std::string>> batches = {
      {"cat", "the dog"}, {repeat("hello world ", 30)}, {"new york", "我爱猫", "open file"}};
  std::vector<std::vector<std::vector<float>>> expected;
  for (const auto& batch : batches) expected.push_back(*embedder->embed(batch));

  std::vector<std::thread> threads;
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        size_t k = static_cast<size_t>(t + round) % batches.size();
        auto got = embedder->embed(batches[k]);
        if (!got || *got != expected[k]) ++mismatches;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(EmbedTest, ModelFolderIsFoundOnlyWithAWeightsFile) {
  struct Case {
    std::vector<std::string> files;
    bool found;
  };
  const Case cases[] = {
      {{"model.safetensors"}, true},
      {{"model.q8.safetensors"}, true},
      {{"config.json", "tokenizer.json"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    TempDir resources;
    const auto dir = resources.path() / "resources" / "models" / "minilm";
    std::filesystem::create_directories(dir);
    for (const auto& f : c.files) testing::write_file(dir / f, "x");
    auto found = find_model_dir(resources.path());
    EXPECT_EQ(found.has_value(), c.found) << ::testing::PrintToString(c.files);
    if (found) {
      EXPECT_EQ(*found, dir);
    }
  }
}

}  // namespace
}  // namespace vellumark
