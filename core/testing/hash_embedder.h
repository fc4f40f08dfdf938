#pragma once
// A small deterministic Embedder for tests: each lower-cased word of a text is hashed into
// one of 384 dimensions with a sign, and the sum is normalised to length 1. Texts that share
// words point the same way; no model files are needed.

#include <atomic>

#include "core/embed/embedder.h"

namespace vellumark::testing {

class HashEmbedder : public Embedder {
 public:
  int dim() const override { return kEmbeddingDim; }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override;

  // How many texts were embedded so far.
  int calls() const { return calls_; }

 private:
  std::atomic<int> calls_{0};
};

}  // namespace vellumark::testing
