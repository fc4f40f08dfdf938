/*
 * Builds a random but reproducible BERT model folder and runs a NumPy script over such a folder to
 * get vectors to compare with. `write_tiny_model` settles the vocabulary first, because its final
 * size goes into the config, the tokenizer and the shape of the word embeddings. It then draws one
 * set of weights and writes that set as F32, in 8-bit form or both, so the two files describe the
 * same model. The tensor helpers turn values into raw bytes in the host's byte order, and
 * `write_safetensors` lays them end to end behind a JSON header.
 */
#include "core/testing/tiny_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

#include "core/base/json.h"

namespace vellumark::testing {
namespace {

// `values` holds the elements row by row; their number is the product of `shape`, which `quantize`
// relies on when it cuts a matrix into rows.
struct Weight {
  std::string name;
  std::vector<int64_t> shape;
  std::vector<float> values;
};

// One engine serves every draw, so a tensor's values depend on the seed and on all the draws
// before it.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  std::vector<float> normal(size_t n, float mean, float stddev) {
    std::normal_distribution<float> dist(mean, stddev);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng_);
    return v;
  }

 private:
  std::mt19937 rng_;
};

// An empty shape counts as one element, the size of a scalar.
size_t count_of(const std::vector<int64_t>& shape) {
  size_t n = 1;
  for (auto d : shape) n *= static_cast<size_t>(d);
  return n;
}

// Pronounceable filler words: syllables of a consonant and a vowel, two or more of them.
std::vector<std::string> filler_words(size_t wanted, const std::set<std::string>& taken) {
  static const char* kConsonants = "bdfghklmnprstvz";
  static const char* kVowels = "aeiou";
  // 15 consonants times 5 vowels give 75 syllables.
  const size_t syllables = std::strlen(kConsonants) * std::strlen(kVowels);
  std::vector<std::string> out;
  // Writes `i` in base 75, lowest digit first, with one syllable per digit. Starting at 75 gives
  // at least two digits: 75 has the digits 0 and 1, which spell "ba" and "be", so the first word
  // is "babe". Different numbers have different digits, so no word comes up twice.
  for (size_t i = syllables; out.size() < wanted; ++i) {
    std::string word;
    for (size_t k = i; k > 0; k /= syllables) {
      size_t s = k % syllables;
      word += kConsonants[s / 5];
      word += kVowels[s % 5];
    }
    // A word already in the vocabulary would get a second id, so it is passed over and the loop
    // runs on until enough new ones are found.
    if (!taken.contains(word)) out.push_back(word);
  }
  return out;
}

std::vector<Weight> random_weights(const TinyModelOptions& o, size_t vocab_size) {
  Generator gen(o.seed);
  std::vector<Weight> weights;
  const std::string prefix = o.prefixed ? "bert." : "";
  // The order of the `add` calls is part of the result: a tensor added or moved in the middle
  // changes the values of all the tensors after it for the same seed.
  auto add = [&](const std::string& name, std::vector<int64_t> shape, float mean, float stddev) {
    weights.push_back({prefix + name, shape, gen.normal(count_of(shape), mean, stddev)});
  };
  const int64_t h = o.hidden, inter = o.intermediate;
  const auto v = static_cast<int64_t>(vocab_size);
  add("embeddings.word_embeddings.weight", {v, h}, 0, 0.5f);
  add("embeddings.position_embeddings.weight", {o.max_positions, h}, 0, 0.5f);
  add("embeddings.token_type_embeddings.weight", {2, h}, 0, 0.5f);
  add("embeddings.LayerNorm.weight", {h}, 1, 0.1f);
  add("embeddings.LayerNorm.bias", {h}, 0, 0.1f);
  // Weights of about 1/√fan-in keep every layer's activations near unit size, so attention
  // is far from uniform; the feed-forward weights are larger, so GELU works well away from
  // its linear part and dominates the residual: faults in either show in the vectors.
  const float in_h = 1.0f / std::sqrt(static_cast<float>(h));
  // With the default sizes `in_h` is 1/√384, about 0.051, and `in_i` is 1/√64 = 0.125. The
  // feed-forward matrices below therefore get standard deviations of about 0.10 and 0.375.
  const float in_i = 1.0f / std::sqrt(static_cast<float>(inter));
  for (int64_t i = 0; i < o.layers; ++i) {
    const std::string base = "encoder.layer." + std::to_string(i) + ".";
    for (const char* part : {"query", "key", "value"}) {
      add(base + "attention.self." + part + ".weight", {h, h}, 0, in_h);
      add(base + "attention.self." + part + ".bias", {h}, 0, 0.1f);
    }
    add(base + "attention.output.dense.weight", {h, h}, 0, in_h);
    add(base + "attention.output.dense.bias", {h}, 0, 0.1f);
    add(base + "attention.output.LayerNorm.weight", {h}, 1, 0.1f);
    add(base + "attention.output.LayerNorm.bias", {h}, 0, 0.1f);
    // Matrices are stored as outputs by inputs, so this one, which widens `h` to `inter`, has
    // `inter` rows. In the 8-bit file each of those rows gets its own scale.
    add(base + "intermediate.dense.weight", {inter, h}, 0, 2 * in_h);
    add(base + "intermediate.dense.bias", {inter}, 0, 0.1f);
    add(base + "output.dense.weight", {h, inter}, 0, 3 * in_i);
    add(base + "output.dense.bias", {h}, 0, 0.1f);
    add(base + "output.LayerNorm.weight", {h}, 1, 0.1f);
    add(base + "output.LayerNorm.bias", {h}, 0, 0.1f);
  }
  // The last two entries are the final layer's output LayerNorm weight and bias, because they are
  // added last; new tensors must go before them. Clearing them after the draws leaves every other
  // tensor as it is without this option.
  if (o.zero_output) {
    for (size_t k = weights.size() - 2; k < weights.size(); ++k)
      std::fill(weights[k].values.begin(), weights[k].values.end(), 0.0f);
  }
  return weights;
}

// Rebiases the exponent from 127 to 15 and keeps the top 10 of the 23 mantissa bits. For 1.0f the
// bits are 0x3F800000, the new exponent is 15 and the result is 0x3C00. Values must be small
// enough for F16.
uint16_t float_to_half(float f) {
  // Round to nearest even; the generated values are all in the normal range of F16.
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  uint32_t sign = (bits >> 16) & 0x8000;
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = bits & 0x7FFFFF;
  // Zero and magnitudes below 2^-14 end here as a zero with the same sign; no subnormal numbers
  // are produced.
  if (exponent <= 0) return static_cast<uint16_t>(sign);
  uint32_t half = sign | static_cast<uint32_t>(exponent) << 10 | mantissa >> 13;
  uint32_t rest = mantissa & 0x1FFF;
  // `rest` holds the 13 dropped bits, and 0x1000 is exactly half a step. 1 + 2^-11 is such a tie
  // and stays at the even 0x3C00, while 1 + 3·2^-11 goes from the odd 0x3C01 up to 0x3C02. A carry
  // out of a full mantissa runs into the exponent, which gives the next power of two as it should.
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
  return static_cast<uint16_t>(half);
}

TensorBytes f16_tensor(std::string name, std::vector<int64_t> shape, const std::vector<float>& v) {
  std::string bytes(v.size() * 2, '\0');
  for (size_t i = 0; i < v.size(); ++i) {
    uint16_t h = float_to_half(v[i]);
    std::memcpy(bytes.data() + 2 * i, &h, 2);
  }
  return {std::move(name), "F16", std::move(shape), std::move(bytes)};
}

// q = round(w / scale) + 128 with scale = max|w| / 127 over each group of values.
std::vector<uint8_t> quantize(const std::vector<float>& values, size_t group,
                              std::vector<float>& scales) {
  // `group` must be above zero and divide the number of values, since the inner loops run over
  // whole groups. For the group {0.5, -1.27} the scale is 0.01 and the codes are 178 and 1. One
  // scale per group is appended to `scales`, in order.
  std::vector<uint8_t> q(values.size());
  for (size_t start = 0; start < values.size(); start += group) {
    float max = 0;
    for (size_t i = start; i < start + group; ++i) max = std::max(max, std::abs(values[i]));
    // A group of zeros, as `zero_output` produces, would otherwise divide by zero; with a scale of
    // 1 each value becomes 128, which stands for 0.
    float scale = max > 0 ? max / 127.0f : 1.0f;
    scales.push_back(scale);
    for (size_t i = start; i < start + group; ++i)
      q[i] = static_cast<uint8_t>(std::clamp(std::lround(values[i] / scale) + 128, 0L, 255L));
  }
  return q;
}

// The 8-bit file exercises every form the loader reads: matrices with a scale per row,
// LayerNorm weights with a scale per element, LayerNorm biases with a single scale, other
// biases stored as F16, and an integer tensor stored as it is.
std::vector<TensorBytes> q8_tensors(const std::vector<Weight>& weights, bool omit_scale) {
  std::vector<TensorBytes> out;
  bool omitted = false;
  for (const auto& w : weights) {
    const bool is_norm = w.name.find("LayerNorm") != std::string::npos;
    // One-dimensional tensors outside LayerNorm are the biases of the dense and attention parts;
    // they get no ".q8" and ".scale" pair.
    if (w.shape.size() == 1 && !is_norm) {
      out.push_back(f16_tensor(w.name, w.shape, w.values));
      continue;
    }
    std::vector<float> scales;
    std::vector<int64_t> scale_shape;
    std::vector<uint8_t> q;
    if (w.shape.size() == 2) {
      // The group is one row, as long as the second dimension, so a {64, 384} matrix yields 64
      // scales.
      q = quantize(w.values, static_cast<size_t>(w.shape[1]), scales);
      scale_shape = {w.shape[0]};
    } else if (w.name.ends_with(".weight")) {
      // With groups of one, the code carries little more than the sign (1 or 255, and 128 for
      // zero) and the scale carries the magnitude.
      q = quantize(w.values, 1, scales);
      scale_shape = w.shape;
    } else {
      q = quantize(w.values, w.values.size(), scales);
      scale_shape = {1};
    }
    out.push_back(u8_tensor(w.name + ".q8", w.shape, q));
    // Drops the scale of the first matrix only, which is the word embeddings; its ".q8" tensor is
    // already in the list, so the file holds codes without the scale they need.
    if (omit_scale && !omitted && w.shape.size() == 2) {
      omitted = true;
      continue;
    }
    out.push_back(f32_tensor(w.name + ".scale", scale_shape, scales));
  }
  return out;
}

// The values 0 to max_positions - 1 as 64-bit integers; the default of 300 positions takes 2,400
// bytes.
TensorBytes position_ids(const TinyModelOptions& o) {
  std::string bytes(static_cast<size_t>(o.max_positions) * 8, '\0');
  for (int64_t i = 0; i < o.max_positions; ++i) std::memcpy(bytes.data() + 8 * i, &i, 8);
  return {std::string(o.prefixed ? "bert." : "") + "embeddings.position_ids",
          "I64",
          {1, o.max_positions},
          std::move(bytes)};
}

// The sizes here must agree with the shapes in `random_weights`. `vocab_size` is passed in because
// the option of that name may be 0 or below the real count. BERT splits the hidden size evenly
// among the heads, so choose a multiple: the default gives 384 / 12 = 32 per head.
std::string config_json(const TinyModelOptions& o, size_t vocab_size) {
  OrderedJson c;
  c["architectures"] = {"BertModel"};
  c["attention_probs_dropout_prob"] = 0.1;
  c["classifier_dropout"] = nullptr;
  c["gradient_checkpointing"] = false;
  c["hidden_act"] = "gelu";
  c["hidden_dropout_prob"] = 0.1;
  c["hidden_size"] = o.hidden;
  c["initializer_range"] = 0.02;
  c["intermediate_size"] = o.intermediate;
  c["layer_norm_eps"] = 1e-12;
  c["max_position_embeddings"] = o.max_positions;
  c["model_type"] = "bert";
  c["num_attention_heads"] = o.heads;
  c["num_hidden_layers"] = o.layers;
  c["pad_token_id"] = 0;
  c["position_embedding_type"] = "absolute";
  c["type_vocab_size"] = 2;
  c["use_cache"] = true;
  c["vocab_size"] = vocab_size;
  return c.dump(2);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace

std::vector<std::string> tiny_vocab() {
  std::vector<std::string> v = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"};
  // Adds the 32 ASCII punctuation marks as ids 5 to 36, so "the" below gets id 37. Inserting
  // anything earlier in the list shifts all the ids after it.
  for (char c = 33; c < 127; ++c)
    if (!std::isalnum(static_cast<unsigned char>(c))) v.emplace_back(1, c);
  // The pieces allow splits of several parts: "unplayable" becomes "un", "##play", "##able", and
  // "embedding" becomes "emb", "##ed", "##ding". Words are in lower case and without accents
  // because the tokenizer's normalizer turns its input into that form.
  for (const char* w :
       {"the",  "a",   "hello",  "world",  "cafe",   "resume", "naive", "play", "##ing", "##er",
        "##s",  "un",  "##play", "##able", "cat",    "dog",    "don",   "t",    "stop",  "5",
        "3",    "##0", "new",    "york",   "search", "memory", "file",  "open", "text",  "long",
        "word", "emb", "##ed",   "##ding", "in",     "of",     "and",   "is",   "to",    "my",
        "我",   "爱",  "猫",     "中",     "文",     "¿",      "—"})
    v.emplace_back(w);
  return v;
}

std::string bert_tokenizer_json(const std::vector<std::string>& vocab) {
  // A token that isn't in the list gets the id `vocab.size()`, one past the end, so a vocabulary
  // passed in must contain the five special tokens.
  auto id_of = [&](const std::string& token) {
    return static_cast<int64_t>(std::find(vocab.begin(), vocab.end(), token) - vocab.begin());
  };
  OrderedJson t;
  t["version"] = "1.0";
  t["truncation"] = {
      {"direction", "Right"}, {"max_length", 128}, {"strategy", "LongestFirst"}, {"stride", 0}};
  t["padding"] = {{"strategy", {{"Fixed", 128}}},
                  {"direction", "Right"},
                  {"pad_to_multiple_of", nullptr},
                  {"pad_id", 0},
                  {"pad_type_id", 0},
                  {"pad_token", "[PAD]"}};
  OrderedJson added = OrderedJson::array();
  for (const char* special : {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"})
    added.push_back({{"id", id_of(special)},
                     {"content", special},
                     {"single_word", false},
                     {"lstrip", false},
                     {"rstrip", false},
                     {"normalized", false},
                     {"special", true}});
  t["added_tokens"] = added;
  t["normalizer"] = {{"type", "BertNormalizer"},
                     {"clean_text", true},
                     {"handle_chinese_chars", true},
                     {"strip_accents", nullptr},
                     {"lowercase", true}};
  t["pre_tokenizer"] = {{"type", "BertPreTokenizer"}};
  auto special = [](const char* id, int type_id) {
    return OrderedJson{{"SpecialToken", {{"id", id}, {"type_id", type_id}}}};
  };
  auto sequence = [](const char* id, int type_id) {
    return OrderedJson{{"Sequence", {{"id", id}, {"type_id", type_id}}}};
  };
  OrderedJson specials;
  for (const char* s : {"[CLS]", "[SEP]"})
    specials[s] = {{"id", s}, {"ids", {id_of(s)}}, {"tokens", {s}}};
  // A single text becomes [CLS] A [SEP] with type 0 throughout. In a pair, the second text and its
  // closing [SEP] have type 1, which selects the second row of the token type embeddings.
  t["post_processor"] = {{"type", "TemplateProcessing"},
                         {"single", {special("[CLS]", 0), sequence("A", 0), special("[SEP]", 0)}},
                         {"pair",
                          {special("[CLS]", 0), sequence("A", 0), special("[SEP]", 0),
                           sequence("B", 1), special("[SEP]", 1)}},
                         {"special_tokens", specials}};
  t["decoder"] = {{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", true}};
  // An unordered object: an ordered one inserts in linear time, far too slow for the
  // 30,522 pieces of a real vocabulary.
  Json vocab_json = Json::object();
  // The position in the list is the id. Pieces must be distinct: a repeated one would keep only
  // its last position here, while `id_of` finds the first.
  for (size_t i = 0; i < vocab.size(); ++i) vocab_json[vocab[i]] = i;
  t["model"] = {{"type", "WordPiece"},
                {"unk_token", "[UNK]"},
                {"continuing_subword_prefix", "##"},
                {"max_input_chars_per_word", 100},
                {"vocab", vocab_json}};
  return t.dump(2);
}

std::vector<std::string> write_tiny_model(const std::filesystem::path& dir,
                                          const TinyModelOptions& options) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> vocab = options.vocab.empty() ? tiny_vocab() : options.vocab;
  // Filler goes at the end, so the ids of the given pieces don't move. A `vocab_size` at or below
  // the length of the list changes nothing; the list is never cut.
  if (options.vocab_size > vocab.size()) {
    std::set<std::string> taken(vocab.begin(), vocab.end());
    auto filler = filler_words(options.vocab_size - vocab.size(), taken);
    vocab.insert(vocab.end(), filler.begin(), filler.end());
  }
  write_text(dir / "config.json", config_json(options, vocab.size()));
  write_text(dir / "tokenizer.json", bert_tokenizer_json(vocab));

  auto weights = random_weights(options, vocab.size());
  if (options.write_f32) {
    std::vector<TensorBytes> tensors;
    for (const auto& w : weights) tensors.push_back(f32_tensor(w.name, w.shape, w.values));
    tensors.push_back(position_ids(options));
    write_safetensors(dir / "model.safetensors", tensors);
  }
  if (options.write_q8) {
    auto tensors = q8_tensors(weights, options.omit_scale);
    tensors.push_back(position_ids(options));
    write_safetensors(dir / "model.q8.safetensors", tensors);
  }
  return vocab;
}

TensorBytes f32_tensor(std::string name, std::vector<int64_t> shape,
                       const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  // The data pointer of an empty vector may be null, which `memcpy` must not be given even for
  // zero bytes.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return {std::move(name), "F32", std::move(shape), std::move(bytes)};
}

TensorBytes u8_tensor(std::string name, std::vector<int64_t> shape,
                      const std::vector<uint8_t>& values) {
  return {std::move(name), "U8", std::move(shape), std::string(values.begin(), values.end())};
}

// The format is an 8-byte little-endian header length, the JSON header, then the data. Names must
// be unique, because a repeated one would replace the earlier header entry while both sets of
// bytes are written.
void write_safetensors(const std::filesystem::path& path, const std::vector<TensorBytes>& tensors) {
  OrderedJson header;
  header["__metadata__"] = {{"format", "pt"}};
  // Offsets count from the end of the header, not from the start of the file: tensors of 12 and 8
  // bytes get [0, 12] and [12, 20].
  size_t offset = 0;
  for (const auto& t : tensors) {
    header[t.name] = {{"dtype", t.dtype},
                      {"shape", t.shape},
                      {"data_offsets", {offset, offset + t.bytes.size()}}};
    offset += t.bytes.size();
  }
  std::string text = header.dump();
  // A header of 61 bytes gets 3 spaces, which JSON ignores. Only the start of the data is aligned;
  // the tensors follow one another without gaps.
  text.append((8 - text.size() % 8) % 8, ' ');  // keeps the data 8-byte aligned
  // Taken after the padding, since a reader finds the data by skipping exactly this many bytes.
  uint64_t size = text.size();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&size), 8);
  out << text;
  for (const auto& t : tensors) out << t.bytes;
}

namespace {

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing, escaping and reopening: it's becomes 'it'\''s'. An empty text becomes '' and so
// still counts as an argument.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

// A failure is recorded without stopping the test, and the result is then empty, so callers must
// check its size before indexing. Only standard output is captured; the script's error messages go
// where the test's own do.
ReferenceOutput run_reference(const std::filesystem::path& dir,
                              const std::vector<std::string>& texts) {
  // Debian's interpreter is the one with python3-numpy; another python3 may come first on
  // PATH (a version manager's, say).
  const std::string python =
      std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::string command =
      python + " " +
      shell_quote(std::string(VELLUMARK_SOURCE_DIR) + "/core/testing/bert_reference.py") + " " +
      shell_quote(dir.string());
  for (const auto& text : texts) command += " " + shell_quote(text);
  ReferenceOutput result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "could not run the NumPy reference";
    return result;
  }
  std::string output;
  char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The output is read to its end first, because a script blocked on a full pipe would never exit
  // and this call would wait for it. The status is in wait form, so an exit code of 1 shows as
  // 256.
  int status = pclose(pipe);
  if (status != 0) {
    ADD_FAILURE() << "the NumPy reference failed (status " << status << ")";
    return result;
  }
  auto json = parse_json(output);
  if (!json || !json->contains("vectors") || !json->contains("ids")) {
    ADD_FAILURE() << "the NumPy reference printed no vectors: " << output.substr(0, 200);
    return result;
  }
  // Only the presence of the two keys has been checked; entries of another type make `get` throw.
  result.ids = (*json)["ids"].get<std::vector<std::vector<uint32_t>>>();
  result.vectors = (*json)["vectors"].get<std::vector<std::vector<float>>>();
  return result;
}

}  // namespace vellumark::testing
