#pragma once
// A BERT encoder on the CPU: embeddings (word, position, token type, LayerNorm) and the
// transformer layers (masked self-attention and the feed-forward block, each followed by a
// residual LayerNorm), computed in 32-bit floats with OpenBLAS and oneTBB.
//
// All parallel work runs on the oneTBB pool (limit it with tbb::global_control); the
// products are cut into tiles, each one single-threaded sgemm call. Building a model
// therefore sets OpenBLAS to one thread for the whole process: its own threads would
// compete with the pool for the same cores.
//
// The model is immutable after build and holds its weights as 32-bit floats. A forward
// pass writes only into the caller's BertWorkspace, so calls are safe from several threads
// as long as each brings its own workspace.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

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

// A weight as 32-bit floats, row-major.
struct Tensor {
  std::vector<int64_t> shape;
  std::vector<float> values;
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

// Scratch memory of forward passes, grown as needed and kept for the next call.
struct BertWorkspace {
  std::vector<float> hidden, qkv, context, projected, intermediate, output;
  std::vector<size_t> row_text, row_position;  // per packed row: its text and position
  std::vector<size_t> text_begin;              // first packed row of each text, and the end
};

class BertModel {
 public:
  // Builds the model from weights named "<prefix>embeddings.…" and "<prefix>encoder.…".
  // Fails on an unsupported configuration and on a missing or misshapen tensor.
  static Result<BertModel> build(const BertConfig& config, const WeightSource& weights,
                                 std::string_view prefix = "");

  BertModel(BertModel&&) noexcept;
  BertModel& operator=(BertModel&&) noexcept;
  ~BertModel();

  const BertConfig& config() const;

  // The last hidden states, [batch × seq × hidden_size], valid until the workspace is used
  // again. Positions whose mask is 0 are not computed (no real token attends to them) and
  // come back as zeros. Fails on an id outside the vocabulary or a sequence longer than the
  // position embeddings.
  Result<std::span<const float>> forward(const BertInput& input, BertWorkspace& workspace) const;

 private:
  struct Weights;
  explicit BertModel(std::unique_ptr<Weights> weights);
  std::unique_ptr<Weights> weights_;
};

}  // namespace vellumark
