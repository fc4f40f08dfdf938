#pragma once
// The interface of a sentence-embedding model: texts in, unit vectors out.
//
// Implementations are shared between threads and may be called from several at once
// (they serialise internally). Without a model the engine holds no Embedder and search
// runs on keywords alone.

#include <string>
#include <vector>

#include "core/base/error.h"

namespace vellumark {

inline constexpr int kEmbeddingDim = 384;

class Embedder {
 public:
  virtual ~Embedder() = default;
  // The length of every vector: 384.
  virtual int dim() const = 0;
  // One vector of dim() floats per text, in order, each of Euclidean length 1 (a text whose
  // pooled vector is all zeros stays all zeros). An empty list gives an empty list.
  virtual Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) = 0;
};

}  // namespace vellumark
