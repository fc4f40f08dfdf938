#pragma once
// Text made of words drawn at random from a fixed vocabulary, for benchmarks.

#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace vellumark::testing {

// `n` words of `vocabulary`, drawn uniformly with `rng`, joined by single spaces.
inline std::string random_words(std::mt19937& rng, std::span<const char* const> vocabulary, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += vocabulary[rng() % vocabulary.size()];
  }
  return out;
}

}  // namespace vellumark::testing
