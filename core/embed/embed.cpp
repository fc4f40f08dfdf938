/*
 * Loads a sentence embedding model from a directory and turns texts into unit-length vectors.
 * Loading reads the configuration and tokenizer, chooses 8-bit or float weights, builds the
 * encoder through a lookup by name, then times it to choose tile sizes and thread counts.
 * Embedding tokenizes a batch, runs one forward pass and averages each text's token vectors. The
 * tokenizer, the encoder and the timing runs share one thread pool, and embed calls take turns
 * under a mutex because they also share one workspace. Ordinary failures come back as Result
 * values, while an exception during embedding disables the object for good.
 */
#include "core/embed/embed.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/base/log.h"

namespace vellumark {
namespace {

constexpr const char* kQ8Suffix = ".q8";
constexpr const char* kScaleSuffix = ".scale";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// An empty file gives an empty string, not a failure. Binary mode keeps the bytes from being
// translated on platforms that do so for text.
Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("could not open " + path.string() + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return fail("could not read " + path.string());
  return s.str();
}

// (q - 128) × scale, with one scale per index of the first dimension for a matrix, and a
// single scale or one per element for a vector.
Result<Tensor> dequantize(const std::string& base, const TensorView& q8, const TensorView& scale) {
  Tensor out{q8.shape, to_f32(q8)};
  std::vector<float> scales = to_f32(scale);
  const size_t n = out.values.size();
  // Vectors and scalars get float values only; the 8-bit form is kept for matrices, the only
  // tensors that run as products.
  if (q8.shape.size() <= 1) {
    if (scales.size() != 1 && scales.size() != n)
      return fail("scale for " + base + " has " + std::to_string(scales.size()) +
                  " values, expected 1 or " + std::to_string(n));
    for (size_t i = 0; i < n; ++i)
      out.values[i] = (out.values[i] - 128.0f) * scales[scales.size() == 1 ? 0 : i];
    return out;
  }
  const size_t rows = static_cast<size_t>(q8.shape[0]);
  if (scales.size() != rows)
    return fail("scale for " + base + " has " + std::to_string(scales.size()) +
                " values, expected one per row (" + std::to_string(rows) + ")");
  // All dimensions after the first count as one row, so a [2, 3, 4] tensor has 12 values per row.
  // The zero case avoids dividing by zero for a matrix without rows.
  const size_t per_row = rows == 0 ? 0 : n / rows;
  // The scales are copied, not moved, because the loop below still reads them.
  EightBitRows eight_bit{std::vector<int8_t>(n), scales};
  for (size_t r = 0; r < rows; ++r)
    for (size_t i = 0; i < per_row; ++i) {
      float& v = out.values[r * per_row + i];
      // The code must be taken before v is overwritten with the real weight. A stored 200 with
      // scale 0.5 gives code 72 and weight 36.0; the stored range 0 to 255 maps to -128 to 127,
      // which just fits int8_t.
      eight_bit.codes[r * per_row + i] = static_cast<int8_t>(static_cast<int>(v) - 128);
      v = (v - 128.0f) * scales[r];
    }
  out.eight_bit = std::move(eight_bit);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> find_model_dir(const std::filesystem::path& resource_dir) {
  std::filesystem::path dir = resource_dir / "resources" / "models" / "minilm";
  std::error_code ec;
  // The error_code overloads make an unreadable path count as absent instead of throwing. Only the
  // weights are looked for; a missing config.json or tokenizer.json shows up later, when the model
  // is loaded.
  if (std::filesystem::exists(dir / "model.q8.safetensors", ec) ||
      std::filesystem::exists(dir / "model.safetensors", ec))
    return dir;
  return std::nullopt;
}

// The table is keyed by the plain tensor name, so "a.weight.q8" and "a.weight.scale" become one
// entry "a.weight". Tensors without either suffix are stored as floats. If a file holds both
// "a.weight" and "a.weight.q8", the one listed later replaces the other.
Result<std::unordered_map<std::string, Tensor>> read_q8_weights(const SafetensorsFile& file) {
  std::unordered_map<std::string, Tensor> table;
  for (const TensorView& tensor : file.tensors()) {
    if (ends_with(tensor.name, kScaleSuffix)) continue;  // read through its ".q8" partner
    if (ends_with(tensor.name, kQ8Suffix)) {
      // Signed or floating values read as (q - 128) x scale would load as wrong weights and
      // give vectors that look fine and mean nothing.
      if (tensor.dtype != Dtype::kU8)
        return fail(tensor.name + " holds " + std::string(dtype_name(tensor.dtype)) +
                    " values; 8-bit weights must be U8");
      std::string base = tensor.name.substr(0, tensor.name.size() - std::strlen(kQ8Suffix));
      const TensorView* scale = file.find(base + kScaleSuffix);
      if (scale == nullptr) return fail("missing scale for " + base);
      auto weight = dequantize(base, tensor, *scale);
      if (!weight) return fail(weight.error());
      table.insert_or_assign(base, std::move(*weight));
      continue;
    }
    table.insert_or_assign(tensor.name, Tensor{tensor.shape, to_f32(tensor)});
  }
  return table;
}

MiniLmEmbedder::MiniLmEmbedder(Tokenizer tokenizer, BertModel model, size_t threads)
    : tokenizer_(std::move(tokenizer)), model_(std::move(model)), pool_(threads) {}

Result<std::unique_ptr<MiniLmEmbedder>> MiniLmEmbedder::load(const std::filesystem::path& dir,
                                                             const EmbedderOptions& options) {
  // Memory exhausted by a very large weights file, say: a failed load, not a crash.
  try {
    return load_from(dir, options);
  } catch (const std::exception& e) {
    return fail(std::string("could not load the embedding model: ") + e.what());
  }
}

Result<std::unique_ptr<MiniLmEmbedder>> MiniLmEmbedder::load_from(const std::filesystem::path& dir,
                                                                  const EmbedderOptions& options) {
  auto config_text = read_file(dir / "config.json");
  if (!config_text) return fail("config.json", config_text.error());
  auto config = parse_bert_config(*config_text);
  if (!config) return fail(config.error());
  // embed_locked uses kEmbeddingDim as the distance between token rows in the encoder's output, so
  // a model of another width would be read at the wrong offsets.
  if (config->hidden_size != kEmbeddingDim)
    return fail("bad model configuration: hidden_size is " + std::to_string(config->hidden_size) +
                ", the vectors must have " + std::to_string(kEmbeddingDim) + " dimensions");

  auto tokenizer = Tokenizer::from_file(dir / "tokenizer.json");
  if (!tokenizer) return fail("tokenizer: " + to_string(tokenizer.error()));
  tokenizer->set_truncation(Truncation{.max_length = kMaxEmbedTokens});
  // Padding brings every encoding of a batch to the same length, which embed_locked relies on when
  // it lays them out as one rectangle.
  tokenizer->set_padding(Padding{.pad_id = 0, .pad_type_id = 0, .pad_token = "[PAD]"});

  // The weights, as a lookup by name that the encoder calls once per tensor.
  std::unordered_map<std::string, Tensor> q8_table;
  // The lookups below hold references to q8_table and mapped, so both must live until the last
  // build call is over. The built model has its own copies and needs neither.
  std::optional<SafetensorsFile> mapped;
  WeightSource source;
  std::error_code ec;
  const auto q8_path = dir / "model.q8.safetensors";
  if (std::filesystem::exists(q8_path, ec)) {
    auto file = SafetensorsFile::read(q8_path);
    if (!file) return fail(file.error());
    auto table = read_q8_weights(*file);
    if (!table) return fail(table.error());
    q8_table = std::move(*table);
    // The tensor is moved out to avoid holding two copies, so each name can be served only once.
    // The second build attempt below still works because its prefix makes every name different
    // from those already taken.
    source = [&q8_table](const std::string& name) -> Result<Tensor> {
      auto it = q8_table.find(name);
      if (it == q8_table.end()) return fail("missing tensor " + name);
      return std::move(it->second);
    };
  } else {
    auto file = SafetensorsFile::map(dir / "model.safetensors");
    if (!file) return fail(file.error());
    mapped.emplace(std::move(*file));
    // These tensors carry no 8-bit form, so a model read from this file runs its products in
    // floats whatever the options say.
    source = [&mapped](const std::string& name) -> Result<Tensor> {
      const TensorView* view = mapped->find(name);
      if (view == nullptr) return fail("missing tensor " + name);
      return Tensor{view->shape, to_f32(*view)};
    };
  }

  // Standard names at the root first, then under the model_type prefix. When both fail,
  // the attempt that found more of its tensors says what is wrong.
  size_t found = 0;
  // Counts tensors the source had, including any whose shape is refused afterwards.
  WeightSource counted = [&](const std::string& name) {
    auto tensor = source(name);
    if (tensor) ++found;
    return tensor;
  };
  auto model = BertModel::build(*config, counted, "", options.encoder);
  if (!model && config->model_type) {
    // If the weights sit under "bert." and one is missing, the root attempt finds 0 tensors and
    // the prefixed one finds several, so the error names the tensor that is really missing. On a
    // tie, as when the configuration itself is refused and both counts are 0, the root attempt's
    // error stays.
    const size_t found_at_root = std::exchange(found, 0);
    auto prefixed = BertModel::build(*config, counted, *config->model_type + ".", options.encoder);
    if (prefixed || found > found_at_root) model = std::move(prefixed);
  }
  if (!model) return fail(model.error());
  auto embedder = std::unique_ptr<MiniLmEmbedder>(
      new MiniLmEmbedder(std::move(*tokenizer), std::move(*model), options.threads));
  // The tiles and the threads for small batches that suit this processor, timed on the
  // real weights for a bounded moment.
  const BertModel::TilePick pick =
      embedder->model_.pick_tile_rows(embedder->pool_, std::chrono::milliseconds(50));
  // The times are in milliseconds; multiplying by 1000 and cutting to a whole number logs 1.2345
  // ms as 1234 us.
  std::string timings;
  for (const auto& [rows, ms] : pick.best_ms)
    timings += (timings.empty() ? "" : ", ") + std::to_string(rows) + " rows " +
               std::to_string(static_cast<int>(ms * 1000)) + " us";
  // This comes after the tile pick because it times whole forward passes, which run with the tiles
  // just chosen. Neither pick may overlap a forward pass, and none can run yet, as the embedder
  // has not been handed out.
  const BertModel::ThreadPick threads =
      embedder->model_.pick_threads(embedder->pool_, std::chrono::milliseconds(100));
  std::string small_work;
  for (const auto& size : threads.sizes) {
    small_work += (small_work.empty() ? "" : "; ") + std::string("up to ") +
                  std::to_string(size.rows) + " tokens on " + std::to_string(size.threads) + " (";
    for (size_t i = 0; i < size.best_ms.size(); ++i)
      small_work += (i ? ", " : "") + std::to_string(size.best_ms[i].first) + ": " +
                    std::to_string(static_cast<int>(size.best_ms[i].second * 1000)) + " us";
    small_work += ")";
  }
  logger("vellumark_core::embed")
      ->info(
          "loaded the embedding model from {} ({} layers, {} products, {} kernels, {} threads, "
          "tiles of up to {} rows: {}; small batches: {})",
          dir.string(), config->num_hidden_layers,
          embedder->model_.eight_bit() ? "8-bit" : "32-bit",
          kernel_level_name(embedder->model_.kernel_level()), embedder->pool_.size(), pick.rows,
          timings, small_work.empty() ? "every thread" : small_work);
  return embedder;
}

Result<std::vector<std::vector<float>>> MiniLmEmbedder::embed(
    const std::vector<std::string>& texts) {
  // Returning early also keeps embed_locked from calling front() on an empty batch.
  if (texts.empty()) return std::vector<std::vector<float>>{};
  std::lock_guard lock(mutex_);
  if (broken_) return fail("the embedding model is unusable after an earlier failure");
  try {
    return embed_locked(texts);
  } catch (const std::exception& e) {
    // An exception may leave the shared workspace or pool half-way through a pass, so later calls
    // with texts are refused. A failure returned as a Result, such as a tokenizer error, does not
    // set this flag.
    broken_ = true;
    return fail(std::string("embedding failed: ") + e.what());
  } catch (...) {
    broken_ = true;
    return fail("embedding failed");
  }
}

// The caller must hold mutex_, since this uses the shared workspace and pool.
Result<std::vector<std::vector<float>>> MiniLmEmbedder::embed_locked(
    const std::vector<std::string>& texts) {
  auto encodings = tokenizer_.encode_batch(texts, &pool_);
  if (!encodings) return fail(encodings.error());
  // An exception thrown here reaches embed's handlers and marks the embedder broken, just as one
  // from the encoder would.
  if (fault_for_testing_) fault_for_testing_();

  const size_t batch = encodings->size();
  const size_t seq = encodings->front().size();  // padded: every encoding has this length
  // Every text is a single segment, so all token types stay 0.
  std::vector<uint32_t> ids(batch * seq), type_ids(batch * seq, 0);
  std::vector<uint8_t> mask(batch * seq);
  for (size_t b = 0; b < batch; ++b) {
    const Encoding& e = (*encodings)[b];
    // Text b starts at b × seq: with seq 8, the second text fills slots 8 to 15. An encoding
    // longer than seq would run into the next text's slots.
    std::copy(e.ids.begin(), e.ids.end(), ids.begin() + b * seq);
    std::copy(e.attention_mask.begin(), e.attention_mask.end(), mask.begin() + b * seq);
  }

  // The result is a view into workspace_ that the next pass overwrites, so the averaging below has
  // to finish before the lock is released.
  auto hidden_states =
      model_.forward(BertInput{batch, seq, ids, type_ids, mask}, workspace_, pool_);
  if (!hidden_states) return fail(hidden_states.error());

  // Mean over the real tokens, then unit length; a zero vector stays zero.
  const size_t hidden = static_cast<size_t>(kEmbeddingDim);
  std::vector<std::vector<float>> vectors(batch, std::vector<float>(hidden, 0.0f));
  for (size_t b = 0; b < batch; ++b) {
    std::vector<float>& v = vectors[b];
    float count = 0;
    for (size_t p = 0; p < seq; ++p) {
      // Padding is left out of the count as well as the sum: a mask of 1, 1, 1, 0 averages over 3
      // tokens, not 4.
      if (mask[b * seq + p] == 0) continue;
      const float* row = hidden_states->data() + (b * seq + p) * hidden;
      for (size_t i = 0; i < hidden; ++i) v[i] += row[i];
      count += 1;
    }
    // With no real token the sum and the count are both 0; the small floor makes the division 0 /
    // 1e-9 = 0 instead of NaN.
    const float divisor = std::max(count, 1e-9f);
    for (float& x : v) x /= divisor;
    float norm = 0;
    for (float x : v) norm += x * x;
    // A mean of (3, 4) has length 5 and becomes (0.6, 0.8). The floor does for an all-zero mean
    // what the one above does for an empty count.
    norm = std::max(std::sqrt(norm), 1e-12f);
    for (float& x : v) x /= norm;
  }
  return vectors;
}

}  // namespace vellumark
