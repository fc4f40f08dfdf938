#include "core/testing/hash_embedder.h"

#include <cctype>
#include <cmath>
#include <cstdint>

namespace vellumark::testing {

namespace {

std::uint64_t fnv1a(std::string_view word) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : word) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

Result<std::vector<std::vector<float>>> HashEmbedder::embed(const std::vector<std::string>& texts) {
  std::vector<std::vector<float>> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    ++calls_;
    std::vector<float> v(kEmbeddingDim, 0.0f);
    std::string word;
    auto flush = [&] {
      if (word.empty()) return;
      std::uint64_t h = fnv1a(word);
      v[h % kEmbeddingDim] += (h >> 63) != 0 ? -1.0f : 1.0f;
      word.clear();
    };
    for (unsigned char c : text) {
      if (std::isalnum(c) || c >= 0x80)
        word += static_cast<char>(std::tolower(c));
      else
        flush();
    }
    flush();
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    if (norm > 0)
      for (float& x : v) x = static_cast<float>(x / std::sqrt(norm));
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace vellumark::testing
