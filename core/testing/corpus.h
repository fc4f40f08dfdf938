#pragma once
// Text and vectors shaped like a real memory's, for benchmarks: a large vocabulary with Zipf
// frequencies (so most words are rare and a few very common), text lengths from a
// long-tailed distribution, and dense sentence-like vectors from a random projection.

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/embed/embedder.h"

namespace vellumark::testing {

// A real word put at a chosen frequency rank of the vocabulary (rank 1 is the most common).
struct PlacedWord {
  std::string_view word;
  std::size_t rank;
};

// `size` distinct words: the placed words at their ranks, about twenty English function words
// at the top ranks, and made-up words of one to four syllables everywhere else. A word of
// rank r is drawn with a chance proportional to 1 / r.
class ZipfVocabulary {
 public:
  ZipfVocabulary(std::size_t size, std::span<const PlacedWord> placed, std::uint32_t seed);

  std::size_t size() const { return words_.size(); }
  // Rank r (from 1) is words()[r - 1].
  const std::vector<std::string>& words() const { return words_; }
  // The rank of a word, or 0 when it is not in the vocabulary.
  std::size_t rank_of(std::string_view word) const;

  const std::string& draw(std::mt19937_64& rng) const;
  // Words drawn one by one and joined by single spaces until the text holds at least `chars`
  // bytes; now and then a sentence ends with a full stop.
  std::string text(std::mt19937_64& rng, std::size_t chars) const;

 private:
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
  std::unordered_map<std::string, std::size_t> ranks_;
};

// A text length in bytes from a log-normal distribution with the given median and spread,
// cut to [min_chars, max_chars]. With the defaults the median is 600 and about 5% of the
// lengths lie between 5,000 and 20,000.
std::size_t long_tail_length(std::mt19937_64& rng, double median = 600, double sigma = 1.29,
                             std::size_t min_chars = 20, std::size_t max_chars = 20'000);

// A dense random projection standing in for a sentence encoder: every word owns a fixed
// random Gaussian direction, and a text's vector is the unit-length sum of the directions
// of its first 256 words, weighted by how rare each word is. Texts that share rare words
// point the same way; about half of every vector's components are positive, as with a
// trained model. Thread-safe (read-only after construction).
class ProjectionEmbedder : public Embedder {
 public:
  explicit ProjectionEmbedder(const ZipfVocabulary& vocabulary, std::uint32_t seed = 5);
  int dim() const override { return kEmbeddingDim; }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override;
  std::vector<float> vector_of(std::string_view text) const;

 private:
  void add_word(std::string_view word, std::vector<float>& sum) const;
  const ZipfVocabulary& vocabulary_;
  std::uint32_t seed_;
  std::vector<float> directions_;  // kEmbeddingDim floats per rank, rank 1 first
};

}  // namespace vellumark::testing
