/*
 * Runs the embedder end to end on tiny models written into temporary folders and compares its
 * vectors with a NumPy reference, with its own vectors under other options, and its failures with
 * expected messages. A typical test writes a model folder, loads it through load_or_fail, embeds a
 * few texts and measures the result with max_difference, length or cosine. The tolerance states
 * the promise under test: plain equality where the bits must repeat, about 1e-5 where 32-bit
 * rounding may differ, a cosine of 0.999 where activations are quantised. Every test builds its
 * own folders, so tests share no state and may run in any order.
 */
#include "core/embed/embed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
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

// A failed load is recorded with its error text and comes back as null, so callers must assert on
// the pointer before using it. The check is an EXPECT because the fatal ASSERT macros only compile
// in functions returning void.
std::unique_ptr<MiniLmEmbedder> load_or_fail(const std::filesystem::path& dir,
                                             const EmbedderOptions& options = {}) {
  auto embedder = MiniLmEmbedder::load(dir, options);
  EXPECT_TRUE(embedder) << (embedder ? "" : to_string(embedder.error()));
  return embedder ? std::move(*embedder) : nullptr;
}

// Largest gap between two elements at the same position. Vectors of different lengths give
// infinity, so an upper bound on the result fails instead of comparing a common prefix.
float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return INFINITY;
  float worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Sums in double so that the rounding of 384 squares stays far below the 1e-5 allowed around
// length 1.
float length(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(sum));
}

// Divides by both lengths, so the inputs need not be normalised, but neither may be all zeros:
// that would be 0/0, a NaN.
float cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) dot += static_cast<double>(a[i]) * b[i];
  return static_cast<float>(dot / (length(a) * length(b)));
}

// Options that dequantise 8-bit weights and run every product in 32-bit floats: the exact
// path, whatever the weights file.
EmbedderOptions exact_products() {
  // Thread count and kernel level keep their defaults; a caller may still set them on the returned
  // copy, as the kernel and thread tests do.
  EmbedderOptions o;
  o.encoder.eight_bit_products = false;
  return o;
}

// Adds no separator: the words must bring their own trailing space, or the last word of one copy
// would join the first of the next.
std::string repeat(const std::string& words, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += words;
  return out;
}

// The encoder, the tokenizer and both weight files against the NumPy forward pass: exact
// in 32-bit products, and within the quantisation of the activations in 8-bit ones.
TEST(EmbedTest, VectorsMatchIndependentNumpyComputation) {
  // `exact` does two jobs: it selects the tolerance, and its opposite is what the loaded model
  // must report from eight_bit().
  struct Case {
    std::string name;
    TinyModelOptions options;
    EmbedderOptions embedder;
    bool exact;
  };
  // By default the tiny model is written with both weights files. Switching one off forces the
  // loader onto the other, so each case is certain which file it exercises.
  const Case cases[] = {
      {"floating point", {.write_q8 = false}, {}, true},
      {"8-bit weights, 32-bit products", {.write_f32 = false}, exact_products(), true},
      {"8-bit weights, 8-bit products", {.write_f32 = false}, {}, false},
      {"under the model_type prefix", {.write_q8 = false, .prefixed = true}, {}, true},
  };
  // All the texts go through one call, so the empty one shares a batch with one of 300 words, and
  // the vectors must still come back in input order.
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
    auto embedder = load_or_fail(dir.path(), c.embedder);
    ASSERT_NE(embedder, nullptr);
    // eight_bit() tells how the products run, not which file was loaded: the second case reads
    // 8-bit weights and must still report false.
    EXPECT_EQ(embedder->model().eight_bit(), !c.exact);
    auto vectors = embedder->embed(texts);
    ASSERT_TRUE(vectors) << to_string(vectors.error());
    auto reference = testing::run_reference(dir.path(), texts);
    ASSERT_EQ(reference.vectors.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i].substr(0, 40));
      // The token ids are compared before the vectors, so a tokenizer mismatch shows up as such
      // and not merely as a vector that is off.
      EXPECT_EQ(embedder->tokenizer().encode(texts[i])->ids, reference.ids[i]);
      ASSERT_EQ((*vectors)[i].size(), 384u);
      // The two agree to about 1e-7; 1e-5 still tells erf GELU from its tanh approximation.
      if (c.exact)
        EXPECT_LT(max_difference((*vectors)[i], reference.vectors[i]), 1e-5f);
      else
        EXPECT_GE(cosine((*vectors)[i], reference.vectors[i]), 0.999f);
    }
  }
}

// Both folders hold the same tiny model, one with two weights files and one with the
// floating-point file alone. The vectors from the full folder must agree with the reference on the
// 8-bit file and visibly differ from those of the other folder; taking the wrong file would break
// this.
TEST(EmbedTest, EightBitFileIsPreferredAndTheOtherIgnored) {
  const std::vector<std::string> texts = {"the cat and the dog", "new york"};
  TempDir both, f32_only;
  testing::write_tiny_model(both.path());
  testing::write_tiny_model(f32_only.path(), {.write_q8 = false});
  // With 32-bit products no activation is quantised, so the only difference left between the two
  // embedders is the weights they loaded.
  auto from_both = load_or_fail(both.path(), exact_products());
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
  auto again = load_or_fail(both.path(), exact_products());
  ASSERT_NE(again, nullptr);
  // Equality rather than a tolerance: the same 8-bit file under the same options must repeat the
  // same bits.
  EXPECT_EQ(*again->embed(texts), *a);
}

// Checks the weight table on tensors written by hand, without a model around them: the three
// accepted shapes of a scale, a plain tensor, then scales and value types that must be refused.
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
  // Row 0 of the matrix has scale 0.5: 128 gives 0, 0 gives -128 × 0.5 = -64, 255 gives 127 × 0.5
  // = 63.5. Row 1 has scale 2, hence -256 and 254 from the same bytes. "single" applies 0.25 to
  // every element; "each" has its own scale per element, so its last is 127 × 3 = 381. All these
  // values are exact in a float, which is why they can be compared with ==.
  const Case cases[] = {
      {"matrix", {2, 3}, {0.0f, -64.0f, 63.5f, 0.0f, -256.0f, 254.0f}},
      {"single", {3}, {-32.0f, 0.0f, 31.75f}},
      {"each", {3}, {-128.0f, 0.0f, 381.0f}},
      {"plain", {2}, {1.5f, -2.5f}},
  };
  // Eight tensors in the file make four entries: three pairs fold into one each, "plain" stays,
  // and "orphan.scale" is dropped even though it has no 8-bit partner.
  EXPECT_EQ(table->size(), std::size(cases));  // no scale is stored as a weight
  for (const auto& c : cases) {
    ASSERT_TRUE(table->contains(c.name)) << c.name;
    EXPECT_EQ(table->at(c.name).shape, c.shape) << c.name;
    EXPECT_EQ(table->at(c.name).values, c.values) << c.name;
  }

  // A scale that is neither one per row nor (for a vector) one or one per element.
  testing::write_safetensors(path, {testing::u8_tensor("m.q8", {2, 2}, {1, 2, 3, 4}),
                                    testing::f32_tensor("m.scale", {4}, {1, 1, 1, 1})});
  // Four scales equal the number of elements, which would do for a vector of four, but a 2×2
  // matrix needs exactly two.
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
  // The scale has the right size here, one per row, so the value type is the only thing left to
  // refuse. An I8 tensor takes as many bytes as a U8 one, so only the declared type tells them
  // apart.
  for (const Mistyped& m : mistyped) {
    testing::write_safetensors(path, {m.tensor, testing::f32_tensor("m.scale", {2}, {1, 1})});
    auto file = SafetensorsFile::read(path);
    ASSERT_TRUE(file) << m.tensor.dtype;
    auto loaded = read_q8_weights(*file);
    ASSERT_FALSE(loaded) << m.tensor.dtype;
    EXPECT_EQ(loaded.error().message, m.message);
  }
}

// Each case writes a tiny model, spoils one thing, either through the options or by damaging a
// file, and expects a message with the given start. Whatever an earlier loading step reads must
// stay valid, or that step would fail first and hide the one under test.
TEST(EmbedTest, LoadFailuresNameTheirCause) {
  struct Case {
    std::string name;
    TinyModelOptions options;
    std::function<void(const std::filesystem::path&)> damage;
    std::string message;  // the start of to_string(error)
  };
  // These helpers return closures that the table keeps until the loop runs them, long after the
  // helper has returned. They therefore capture by value; a reference to `content` would dangle.
  auto write = [](const char* file, std::string content) {
    return [=](const std::filesystem::path& dir) { testing::write_file(dir / file, content); };
  };
  auto remove = [](const char* file) {
    return [=](const std::filesystem::path& dir) { std::filesystem::remove(dir / file); };
  };
  // Parses the written configuration, changes it and writes it back, so the JSON stays valid and
  // the other fields keep their values: the failure can only come from the edited field.
  auto edit_config = [](std::function<void(Json&)> change) {
    return [=](const std::filesystem::path& dir) {
      Json config = *parse_json(testing::read_file(dir / "config.json"));
      change(config);
      testing::write_file(dir / "config.json", config.dump());
    };
  };
  // For cases whose options alone cause the failure. The loop calls `damage` unconditionally, and
  // an empty std::function would throw.
  const auto none = [](const std::filesystem::path&) {};
  // The sizes are chosen to fail in one place. A width of 48 divides evenly among 4 heads, leaving
  // only the fixed 384 to object. A layer count of 3 asks for layers 0 to 2, and the message names
  // layer 2, the first one the weights lack.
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
         // Keeps the start of the file, so it still opens and the failure has to come from what it
         // contains.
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
    // Calls load directly, since load_or_fail would count the expected failure as a failure of the
    // test.
    auto embedder = MiniLmEmbedder::load(dir.path());
    ASSERT_FALSE(embedder);
    EXPECT_THAT(to_string(embedder.error()), StartsWith(c.message));
  }
}

// Batching pads short texts to the longest one. If padding took part in attention or in the
// average, a text's vector would depend on its neighbours in the batch.
TEST(EmbedTest, PaddedTextGivesTheVectorItHasAlone) {
  TempDir dir;
  testing::write_tiny_model(dir.path());
  auto embedder = load_or_fail(dir.path());
  ASSERT_NE(embedder, nullptr);
  const std::string short_text = "cat";                  // [CLS] cat [SEP]
  const std::string long_text = repeat("the dog ", 19);  // 38 words: 40 tokens
  ASSERT_EQ(embedder->tokenizer().encode(short_text)->size(), 3u);
  ASSERT_EQ(embedder->tokenizer().encode(long_text)->size(), 40u);
  // Shows that padding really happens: "cat" grows from 3 tokens to 40, so 37 of its positions
  // must have no influence below.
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
  // 127 × 2 words make 254 tokens, and the two special ones bring it to 256. `head` alone fills
  // the limit, so `a`, `b` and `head` must all encode to the same tokens.
  const std::string head = repeat("new york ", 127);  // 254 tokens: the limit with [CLS], [SEP]
  const std::string a = head + "cat dog cat";
  const std::string b = head + "memory search file open";
  auto encoding = embedder->tokenizer().encode(a);
  ASSERT_EQ(encoding->size(), kMaxEmbedTokens);
  EXPECT_EQ(encoding->tokens.back(), "[SEP]");
  // [CLS] is at index 0, so word n sits at index n: 254 is the last "york" and 255 the [SEP]. The
  // cut drops words, never the closing token.
  EXPECT_EQ(encoding->tokens[254], "york");

  auto vectors = embedder->embed({a, b, head});
  ASSERT_TRUE(vectors);
  EXPECT_LT(max_difference((*vectors)[0], (*vectors)[1]), 1e-6f);
  EXPECT_LT(max_difference((*vectors)[0], (*vectors)[2]), 1e-6f);
}

// The empty text is held to length 1 like the others, since its special tokens still give
// something to average. The second model yields zero vectors, where dividing by the length would
// be 0/0.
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
  // Equality also catches a NaN, which compares unequal to everything.
  for (const auto& v : *zeros) EXPECT_EQ(v, std::vector<float>(384, 0.0f));
}

// Follows one embedder through its failure: an empty call that succeeds, a call in which the hook
// throws, and a later call that must be refused although nothing throws any more.
TEST(EmbedTest, AbnormalFailureLeavesOrderlyFailuresBehind) {
  TempDir dir;
  testing::write_tiny_model(dir.path());
  auto embedder = load_or_fail(dir.path());
  ASSERT_NE(embedder, nullptr);
  int faults = 0;
  // Installed before the empty call, so that a count still at 0 proves an empty list returns
  // before reaching the hook.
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
  // With the hook gone, the next failure can only come from the state the embedder remembers. The
  // count staying at 1 confirms that nothing was thrown again.
  embedder->set_fault_for_testing(nullptr);
  auto later = embedder->embed({"cat"});
  ASSERT_FALSE(later);
  EXPECT_THAT(later.error().message, HasSubstr("unusable"));
  EXPECT_EQ(faults, 1);
}

// The expected vectors are computed one call at a time before any thread starts; then 30
// overlapping calls on the same embedder must reproduce them bit for bit.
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
  // Atomic because all the threads count into it; it is checked only after they are joined.
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        // Each thread starts on a different batch from its neighbour and moves on every round, so
        // calls of different sizes meet: thread 4 in round 3 takes batch 7 % 3 = 1.
        size_t k = static_cast<size_t>(t + round) % batches.size();
        auto got = embedder->embed(batches[k]);
        if (!got || *got != expected[k]) ++mismatches;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

// The files hold just "x", which is no valid weights file: presence alone decides here, and bad
// contents are left for load to report. The folder exists in every case, so its mere existence
// must not be enough.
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

// Every kernel level this processor runs gives the vectors of the fastest, whatever the
// number of threads: within 1e-5 in 32-bit products (only the rounding of a fused
// multiply-add differs), and the very same bits in 8-bit products (their sums are exact
// integers, and everything around them rounds alike at every level).
TEST(EmbedTest, EveryKernelLevelGivesTheSameVectors) {
  // 100 is a multiple of neither 8 nor 16: sixteen lanes cover 96 values and leave 4, so rows of
  // this width also run the code for the values after the last whole register.
  TempDir dir;
  testing::write_tiny_model(dir.path(), {.intermediate = 100});
  const std::vector<std::string> texts = {"the cat and the dog", "new york", "我爱猫", "",
                                          repeat("hello world ", 40)};
  for (bool eight_bit : {false, true}) {
    SCOPED_TRACE(eight_bit ? "8-bit products" : "32-bit products");
    auto best = load_or_fail(dir.path(), eight_bit ? EmbedderOptions{} : exact_products());
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->model().kernel_level(), best_kernel_level());
    auto expected = best->embed(texts);
    ASSERT_TRUE(expected);
    for (KernelLevel level : supported_kernel_levels()) {
      SCOPED_TRACE(kernel_level_name(level));
      EmbedderOptions options = eight_bit ? EmbedderOptions{} : exact_products();
      options.encoder.kernel_level = level;
      // The expected vectors come from the default thread count, so each comparison varies the
      // threads as well as the kernel level.
      options.threads = 3;
      auto embedder = load_or_fail(dir.path(), options);
      ASSERT_NE(embedder, nullptr);
      EXPECT_EQ(embedder->model().kernel_level(), level);
      auto got = embedder->embed(texts);
      ASSERT_TRUE(got);
      for (size_t i = 0; i < texts.size(); ++i) {
        if (eight_bit)
          EXPECT_EQ((*got)[i], (*expected)[i]) << i;
        else
          EXPECT_LT(max_difference((*got)[i], (*expected)[i]), 1e-5f) << i;
      }
    }
  }
}

// The work is cut into tiles by the number of threads, but no output depends on which tile
// computed it: every thread count gives the very same bits. The batch has enough rows
// for both the large tiles and the small ones that end a product at 2, 3 and 4 threads.
TEST(EmbedTest, EveryThreadCountGivesTheSameBits) {
  TempDir dir;
  testing::write_tiny_model(dir.path(), {.intermediate = 100});
  std::vector<std::string> texts;
  // Lengths cycle from 5 to 25 words, so the batch mixes short and long texts: i = 7 repeats the
  // phrase 1 + 7 % 5 = 3 times, 15 words.
  for (int i = 0; i < 40; ++i) texts.push_back(repeat("the cat and the dog ", 1 + i % 5));
  for (bool eight_bit : {false, true}) {
    SCOPED_TRACE(eight_bit ? "8-bit products" : "32-bit products");
    EmbedderOptions options = eight_bit ? EmbedderOptions{} : exact_products();
    options.threads = 1;
    auto one = load_or_fail(dir.path(), options);
    ASSERT_NE(one, nullptr);
    auto expected = one->embed(texts);
    ASSERT_TRUE(expected);
    for (size_t threads : {2, 3, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      options.threads = threads;
      auto embedder = load_or_fail(dir.path(), options);
      ASSERT_NE(embedder, nullptr);
      auto got = embedder->embed(texts);
      ASSERT_TRUE(got);
      // Equality holds for 32-bit products too: the kernel level is the same on both sides, so no
      // difference in rounding is allowed for.
      for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ((*got)[i], (*expected)[i]) << i;
    }
  }
}

// The 8-bit path against the floating-point model of the same weights on a seeded memory
// of a few thousand texts: every vector keeps a cosine of at least 0.999, and the nearest
// ten of every query are the same set, but for neighbours whose scores differ by at most
// 0.002 (which of two such near ties ranks tenth is rounding).
TEST(EmbedTest, EightBitProductsKeepEveryQuerysNearestTen) {
  TempDir f32_dir, q8_dir;
  const TinyModelOptions model{.layers = 3, .intermediate = 256, .vocab_size = 2000};
  auto vocab = testing::write_tiny_model(
      f32_dir.path(), {.layers = 3, .intermediate = 256, .vocab_size = 2000, .write_q8 = false});
  // Copied from `model` so that both folders get the same layers, width and vocabulary; any
  // difference in the vectors then comes from the 8-bit form alone.
  TinyModelOptions q8_model = model;
  q8_model.write_f32 = false;
  testing::write_tiny_model(q8_dir.path(), q8_model);
  auto exact = load_or_fail(f32_dir.path());
  auto quick = load_or_fail(q8_dir.path());
  ASSERT_TRUE(exact && quick);
  ASSERT_TRUE(quick->model().eight_bit());

  // The standard fixes the sequence of mt19937 for a given seed. Taking remainders instead of a
  // library distribution, whose results may vary between implementations, keeps the texts the same
  // everywhere.
  std::mt19937 rng(11);
  // Draws words from entry 100 of the vocabulary onwards, so the vocabulary must be longer than
  // that; with 2000 entries the index runs from 100 to 1999.
  auto text = [&](int words) {
    std::string out;
    for (int i = 0; i < words; ++i)
      out += (i ? " " : "") + vocab[100 + rng() % (vocab.size() - 100)];
    return out;
  };
  std::vector<std::string> memory, queries;
  // Remembered texts have 4 to 33 words and queries 2 to 6.
  for (int i = 0; i < 3000; ++i) memory.push_back(text(4 + static_cast<int>(rng() % 30)));
  for (int i = 0; i < 25; ++i) queries.push_back(text(2 + static_cast<int>(rng() % 5)));

  // Embeds in batches of 64, the last one shorter: 3000 texts make 46 full batches and one of 56.
  // A failed batch is recorded and adds nothing, leaving the result shorter than the input.
  auto embed_all = [](MiniLmEmbedder& e, const std::vector<std::string>& texts) {
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i < texts.size(); i += 64) {
      std::vector<std::string> batch(texts.begin() + i,
                                     texts.begin() + std::min(texts.size(), i + 64));
      auto v = e.embed(batch);
      EXPECT_TRUE(v);
      if (v) out.insert(out.end(), v->begin(), v->end());
    }
    return out;
  };
  auto exact_memory = embed_all(*exact, memory), quick_memory = embed_all(*quick, memory);
  auto exact_queries = embed_all(*exact, queries), quick_queries = embed_all(*quick, queries);
  ASSERT_EQ(quick_memory.size(), memory.size());
  ASSERT_EQ(quick_queries.size(), queries.size());
  float worst = 1;
  for (size_t i = 0; i < memory.size(); ++i)
    worst = std::min(worst, cosine(exact_memory[i], quick_memory[i]));
  for (size_t i = 0; i < queries.size(); ++i)
    worst = std::min(worst, cosine(exact_queries[i], quick_queries[i]));
  EXPECT_GE(worst, 0.999f);

  // Returns the ten best matches as a set, in index order rather than by score: order within the
  // ten does not matter here, and std::set_difference needs sorted ranges. Needs at least ten
  // vectors.
  auto nearest_ten = [&](const std::vector<float>& query,
                         const std::vector<std::vector<float>>& vectors) {
    std::vector<size_t> order(vectors.size());
    std::iota(order.begin(), order.end(), 0);
    // Only the first ten places need ordering, which spares a full sort of 3000 entries for every
    // query.
    std::partial_sort(order.begin(), order.begin() + 10, order.end(), [&](size_t a, size_t b) {
      return cosine(query, vectors[a]) > cosine(query, vectors[b]);
    });
    order.resize(10);
    std::sort(order.begin(), order.end());
    return order;
  };
  size_t swapped = 0;
  for (size_t q = 0; q < queries.size(); ++q) {
    SCOPED_TRACE(queries[q]);
    // Each model searches its own vectors with its own query vector, so the errors of both sides
    // count, as they would in a real search.
    auto expected = nearest_ten(exact_queries[q], exact_memory);
    auto got = nearest_ten(quick_queries[q], quick_memory);
    std::vector<size_t> lost, gained;
    // If the exact ten are 1 to 10 and the 8-bit ten are 1 to 9 and 42, `lost` is {10} and
    // `gained` is {42}. Both sets hold ten entries, so the two lists always have equal length and
    // can be walked in pairs.
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                        std::back_inserter(lost));
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                        std::back_inserter(gained));
    ASSERT_EQ(lost.size(), gained.size());
    swapped += lost.size();
    for (size_t i = 0; i < lost.size(); ++i) {
      // Both scores come from the exact vectors, so the gap tells how close the two neighbours
      // really are: 0.8310 against 0.8295 passes, 0.8310 against 0.8280 does not.
      const float a = cosine(exact_queries[q], exact_memory[lost[i]]);
      const float b = cosine(exact_queries[q], exact_memory[gained[i]]);
      EXPECT_LE(std::abs(a - b), 0.002f) << lost[i] << " left for " << gained[i];
    }
  }
  // At most 25 replacements among 250 neighbours, one per query on average. Without this bound,
  // many small swaps could each pass the check on the gap.
  EXPECT_LE(swapped, queries.size());  // near ties are the exception, not the rule
}

}  // namespace
}  // namespace vellumark
