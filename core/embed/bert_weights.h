#pragma once
// What a built BertModel holds: the embeddings, and per layer its packed products and
// LayerNorm weights. Shared by the model's build (bert_weights.cpp) and its forward pass
// (bert.cpp); nothing else includes it.

#include <utility>
#include <vector>

#include "core/embed/bert.h"
#include "core/embed/encoder_rows.h"
#include "core/embed/linear.h"

namespace vellumark {

struct Norm {
  std::vector<float> gamma, beta;
};

struct Layer {
  PackedLinear qkv;  // query, key and value stacked: one product per layer instead of three
  PackedLinear attention_out;
  Norm attention_norm;
  PackedLinear intermediate;
  PackedLinear output;
  Norm output_norm;
};

struct BertModel::Weights {
  BertConfig config;
  EncoderOptions options;
  size_t tile_rows = kDefaultTileRows;  // the most rows of a product's tile
  // (rows at most, threads), by rows: a batch of at most that many real tokens runs on that
  // many threads; a larger one on all of the pool's.
  std::vector<std::pair<size_t, size_t>> small_work;
  Activation activation = Activation::kGeluErf;
  VectorBuild vectors = VectorBuild::kBaseline;   // of the steps beside the products
  std::vector<float> word, position, token_type;  // [rows × hidden]
  Norm embedding_norm;
  std::vector<Layer> layers;
};

}  // namespace vellumark
