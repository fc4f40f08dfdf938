#pragma once
// A BERT encoder on the CPU: embeddings (word, position, token type, LayerNorm) and the
// transformer layers (masked self-attention and the feed-forward block, each followed by a
// residual LayerNorm).
//
// The products run on our own packed kernels (core/embed/linear.h) at the kernel level
// picked at build: the best this processor runs unless the caller names one. Weights that
// come in the 8-bit form run as 8-bit products with activations quantised per row at run
// time; all other weights, and everything but the products, run in 32-bit floats. Each
// product is cut into whole tiles that the pool's threads take one at a time, and its small
// steps (bias, GELU, the residual sum and LayerNorm, the quantisation of the next product's
// input) are done by the thread that computed the tile, while it is in cache.
//
// The model is immutable after build. A forward pass writes only into the caller's
// BertWorkspace and runs on the caller's WorkerPool, so calls are safe from several threads
// as long as each brings its own workspace and pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/embed/kernel_level.h"
#include "core/embed/linear.h"
#include "core/embed/worker_pool.h"

namespace vellumark {

// The configuration published with a BERT model (config.json). The fields the encoder
// needs are required; the training-only ones (dropout, initializer range, cache) are not
// read.
struct BertConfig {
  int64_t vocab_size = 0;
  int64_t hidden_size = 0;
  int64_t num_hidden_layers = 0;
  int64_t num_attention_heads = 0;
  int64_t intermediate_size = 0;
  std::string hidden_act;  // "gelu" (erf), "gelu_new" / "gelu_pytorch_tanh", "relu"
  int64_t max_position_embeddings = 0;
  int64_t type_vocab_size = 0;
  double layer_norm_eps = 1e-12;
  std::string position_embedding_type = "absolute";  // the only kind supported
  std::optional<std::string> model_type;             // the weights' name prefix, if any
};

// Parses config.json. A failure names the missing or malformed field.
Result<BertConfig> parse_bert_config(std::string_view json_text);

// The 8-bit form of a matrix: codes[r × columns + i] = q − 128, w = code × scales[r].
struct EightBitRows {
  std::vector<int8_t> codes;
  std::vector<float> scales;
};

// A weight as 32-bit floats, row-major, and for a matrix read from 8-bit weights also its
// 8-bit form (which the 8-bit products use as it is).
struct Tensor {
  std::vector<int64_t> shape;
  std::vector<float> values;
  std::optional<EightBitRows> eight_bit;
};

// Gives the weight of a full name ("encoder.layer.0.attention.self.query.weight"), or a
// failure when there is none. Called once per tensor while the model is built.
using WeightSource = std::function<Result<Tensor>(const std::string& name)>;

// One batch: ids, type ids and mask are [batch × seq] row-major; mask is 1 for a real
// token and 0 for padding.
struct BertInput {
  size_t batch = 0;
  size_t seq = 0;
  std::span<const uint32_t> ids;
  std::span<const uint32_t> type_ids;
  std::span<const uint8_t> mask;
};

// How a model is built: its kernel level (which the processor must run) and whether
// matrices that come in 8-bit form run as 8-bit products (else they are dequantised).
struct EncoderOptions {
  KernelLevel kernel_level = best_kernel_level();
  bool eight_bit_products = true;
};

// Scratch memory of forward passes, grown as needed and kept for the next call.
struct BertWorkspace {
  std::vector<float> hidden, qkv, context, projected, intermediate, output;
  QuantizedRows hidden_q, context_q, projected_q, intermediate_q;  // inputs of 8-bit products
  std::vector<std::vector<float>> attention_scratch;               // one per pool thread
  std::vector<size_t> row_text, row_position;  // per packed row: its text and position
  std::vector<size_t> text_begin;              // first packed row of each text, and the end
  // Until when small batches run on the caller's thread alone: set when a small batch on
  // several threads spent much of its time waiting for threads the machine held up.
  std::chrono::steady_clock::time_point small_work_alone_until{};
};

// The most rows of a product's tile before the model picks its own (pick_tile_rows).
inline constexpr size_t kDefaultTileRows = 96;

class BertModel {
 public:
  // Builds the model from weights named "<prefix>embeddings.…" and "<prefix>encoder.…".
  // Fails on an unsupported configuration and on a missing or misshapen tensor.
  // Fails too when the processor does not run the options' kernel level.
  static Result<BertModel> build(const BertConfig& config, const WeightSource& weights,
                                 std::string_view prefix = "", const EncoderOptions& options = {});

  BertModel(BertModel&&) noexcept;
  BertModel& operator=(BertModel&&) noexcept;
  ~BertModel();

  const BertConfig& config() const;
  KernelLevel kernel_level() const;
  // Whether any product runs in 8 bits.
  bool eight_bit() const;

  // Picks the most rows of a product's tile for this processor: times a few candidates on
  // the model's largest product, its real weights, a batch's worth of rows and the pool that
  // will run it, for about `budget` in all, and keeps the fastest (kDefaultTileRows until
  // then, and for a model without layers). The tiles only cut the work: every output is the
  // same chain of sums along the input whatever the cut, so the vectors do not change by a
  // bit. Returns the pick and what each candidate took at best, for the log. Not to be called
  // while forward runs.
  struct TilePick {
    size_t rows = kDefaultTileRows;
    std::vector<std::pair<size_t, double>> best_ms;  // candidate rows, fastest time
  };
  TilePick pick_tile_rows(WorkerPool& pool, std::chrono::milliseconds budget);
  size_t tile_rows() const;

  // Picks how many threads small batches run on: a batch of a few rows (tokens) does too
  // little work on each thread to pay for waking it and for waiting on the slowest, and on
  // a busy machine every thread more is one more that the rest of the machine can hold up.
  // Times a forward pass of one text of each of kSmallWork's sizes on 1, 2, 4, ... and all
  // of the pool's threads, for about `budget` in all, and keeps for each size the fewest
  // threads within a tenth of the fastest (a larger size never fewer than a smaller one).
  // Until then, for a model without layers, and for batches larger than every size, a pass
  // runs on all of the pool's threads. On a busy machine the pick may not hold: a small
  // batch whose caller waited a millisecond or more for held-up threads sends the small
  // batches of the next second to the caller's thread alone (forward), since then each
  // thread more is mostly one more to wait for. Threads do not change the vectors by a bit. Returns
  // each size's pick and what each thread count took at best, for the log. Not to be
  // called while forward runs.
  static constexpr size_t kSmallWork[] = {16, 64};
  struct ThreadPick {
    struct Size {
      size_t rows = 0;     // a batch of at most this many real tokens ...
      size_t threads = 0;  // ... runs on this many threads
      std::vector<std::pair<size_t, double>> best_ms;  // thread count, fastest time
    };
    std::vector<Size> sizes;
  };
  ThreadPick pick_threads(WorkerPool& pool, std::chrono::milliseconds budget);
  // The threads a batch of `rows` real tokens runs on, of a pool of `pool_threads`.
  size_t threads_for(size_t rows, size_t pool_threads) const;

  // The last hidden states, [batch × seq × hidden_size], valid until the workspace is used
  // again. Positions whose mask is 0 are not computed (no real token attends to them) and
  // come back as zeros. Fails on an id outside the vocabulary or a sequence longer than the
  // position embeddings.
  Result<std::span<const float>> forward(const BertInput& input, BertWorkspace& workspace,
                                         WorkerPool& pool) const;

 private:
  struct Weights;
  explicit BertModel(std::unique_ptr<Weights> weights);
  std::unique_ptr<Weights> weights_;
};

}  // namespace vellumark
