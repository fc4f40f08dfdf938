/*
 * Builds repeatable artificial words, texts and vectors from seeds and from a random engine the
 * caller passes in. The ZipfVocabulary constructor settles the word of every rank and the running
 * sum of the rank weights; draw() looks a random number up in that sum, and text() strings such
 * draws together. ProjectionEmbedder fills a table with one direction per rank, and embed() goes
 * through vector_of() and add_word() to sum them.
 */
#include "core/testing/corpus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace vellumark::testing {
namespace {

constexpr std::string_view kFunctionWords[] = {"the",  "of", "and",  "to",   "in", "is",  "for",
                                               "that", "on", "with", "as",   "it", "was", "at",
                                               "by",   "be", "this", "from", "or", "an"};

// Made-up words are built of syllables (an onset, a vowel, a coda) so that, as in English,
// their first letters and short prefixes are spread over thousands of combinations.
constexpr std::string_view kOnsets[] = {
    "",   "b",  "c",  "d",  "f",  "g",  "h",  "j",  "k",  "l",  "m",   "n",  "p",  "r",  "s",
    "t",  "v",  "w",  "y",  "z",  "bl", "br", "ch", "cl", "cr", "dr",  "fl", "fr", "gl", "gr",
    "pl", "pr", "sc", "sh", "sk", "sl", "sm", "sn", "sp", "st", "str", "th", "tr", "tw", "wh"};
constexpr std::string_view kVowels[] = {"a",  "e",  "i",  "o",  "u",  "ai",
                                        "ea", "ee", "oo", "ou", "ie", "y"};
constexpr std::string_view kCodas[] = {"",   "n",  "r",  "s",  "t",  "l",  "m",
                                       "nd", "nt", "st", "ck", "ng", "rt", "x"};

std::string syllable(std::mt19937_64& rng) {
  std::string s(kOnsets[rng() % std::size(kOnsets)]);
  s += kVowels[rng() % std::size(kVowels)];
  s += kCodas[rng() % std::size(kCodas)];
  return s;
}

constexpr std::size_t kProjectedWords = 256;

// Depends on the bytes alone, whereas std::hash may differ between libraries, so an unknown word
// keeps its direction from run to run.
std::uint64_t fnv1a(std::string_view word) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : word) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

void gaussian_direction(std::uint64_t seed, float* out) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (int i = 0; i < kEmbeddingDim; ++i) out[i] = normal(rng);
}

}  // namespace

ZipfVocabulary::ZipfVocabulary(std::size_t size, std::span<const PlacedWord> placed,
                               std::uint32_t seed) {
  std::set<std::string, std::less<>> taken;
  for (std::string_view w : kFunctionWords) taken.emplace(w);
  for (const PlacedWord& p : placed) taken.emplace(p.word);
  // The size grows when the distinct function and placed words need more room: 10 asked for with
  // two new placed words becomes 22.
  size = std::max(size, taken.size());
  words_.assign(size, std::string());
  std::vector<bool> fixed(size, false);
  std::size_t rank = 0;
  for (std::string_view w : kFunctionWords) {
    words_[rank] = std::string(w);
    fixed[rank++] = true;
  }
  for (const PlacedWord& p : placed) {
    // Ranks 1 to 20 belong to the function words, so a word placed at rank 3 starts at rank 21,
    // index 20. A taken slot passes the word on to the next free one, wrapping at the end.
    std::size_t at = std::clamp<std::size_t>(p.rank, std::size(kFunctionWords) + 1, size) - 1;
    while (fixed[at]) at = (at + 1) % size;
    words_[at] = std::string(p.word);
    fixed[at] = true;
  }
  std::mt19937_64 rng(seed);
  for (std::size_t i = 0; i < size; ++i) {
    if (fixed[i]) continue;
    std::string w;
    // The length is tested first, so a word that is too short never enters `taken`; insert() then
    // refuses repeats, and the loop draws again.
    do {
      w.clear();
      // One to four syllables, two most often; words of fewer than three letters are rare.
      const std::uint64_t r = rng() % 10;
      // The shares are 20, 40, 30 and 10 percent for one to four syllables.
      const int syllables = r < 2 ? 1 : r < 6 ? 2 : r < 9 ? 3 : 4;
      for (int k = 0; k < syllables; ++k) w += syllable(rng);
    } while (w.size() < 3 || !taken.insert(w).second);
    words_[i] = std::move(w);
  }
  cumulative_.resize(size);
  double sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    sum += 1.0 / static_cast<double>(i + 1);
    cumulative_[i] = sum;
  }
  // emplace keeps the first entry, so a placed word that repeats a function word is reported at
  // the function word's rank.
  for (std::size_t i = 0; i < size; ++i) ranks_.emplace(words_[i], i + 1);
}

std::size_t ZipfVocabulary::rank_of(std::string_view word) const {
  auto it = ranks_.find(std::string(word));
  return it == ranks_.end() ? 0 : it->second;
}

const std::string& ZipfVocabulary::draw(std::mt19937_64& rng) const {
  std::uniform_real_distribution<double> unit(0, cumulative_.back());
  // With three words the sums are 1, 1.5 and 1.83; a draw of 1.2 falls below 1.5 and picks index
  // 1, rank 2, which happens about 27% of the time.
  auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), unit(rng));
  // Rounding can make the distribution return its upper bound, for which upper_bound gives end();
  // the cut keeps the index on the last word.
  std::size_t i = std::min<std::size_t>(it - cumulative_.begin(), words_.size() - 1);
  return words_[i];
}

std::string ZipfVocabulary::text(std::mt19937_64& rng, std::size_t chars) const {
  std::string out;
  out.reserve(chars + 16);
  int in_sentence = 0;
  while (out.size() < chars) {
    if (!out.empty()) out += ' ';
    out += draw(rng);
    // The earliest full stop follows the seventh word; from there each word has a chance of one in
    // twelve.
    if (++in_sentence > 6 && rng() % 12 == 0) {
      out += '.';
      in_sentence = 0;
    }
  }
  return out;
}

std::size_t long_tail_length(std::mt19937_64& rng, double median, double sigma,
                             std::size_t min_chars, std::size_t max_chars) {
  // The median of a log-normal distribution is e to its first parameter, hence the logarithm;
  // `median` must be above zero.
  std::lognormal_distribution<double> lengths(std::log(median), sigma);
  double n = lengths(rng);
  return std::clamp(static_cast<std::size_t>(n), min_chars, max_chars);
}

ProjectionEmbedder::ProjectionEmbedder(const ZipfVocabulary& vocabulary, std::uint32_t seed)
    : vocabulary_(vocabulary), seed_(seed) {
  // The table is complete once the constructor ends. The vocabulary is held by reference and must
  // outlive the embedder.
  directions_.resize(vocabulary.size() * kEmbeddingDim);
  for (std::size_t r = 0; r < vocabulary.size(); ++r)
    gaussian_direction(seed_ * 1'000'003ULL + r, &directions_[r * kEmbeddingDim]);
}

void ProjectionEmbedder::add_word(std::string_view word, std::vector<float>& sum) const {
  const std::size_t rank = vocabulary_.rank_of(word);
  // Rare words say more about a text than common ones; unknown words are rare.
  const std::size_t effective = rank == 0 ? vocabulary_.size() : rank;
  // Rank 1 weighs about 0.69 and rank 1000 about 6.9; an unknown word weighs as much as the last
  // rank.
  const float weight = std::log(1.0f + static_cast<float>(effective));
  if (rank != 0) {
    const float* d = &directions_[(rank - 1) * kEmbeddingDim];
    for (int i = 0; i < kEmbeddingDim; ++i) sum[i] += weight * d[i];
    return;
  }
  float d[kEmbeddingDim];
  // Made anew on each call and stored nowhere, which keeps this method free of writes to shared
  // state.
  gaussian_direction(fnv1a(word) ^ seed_, d);
  for (int i = 0; i < kEmbeddingDim; ++i) sum[i] += weight * d[i];
}

std::vector<float> ProjectionEmbedder::vector_of(std::string_view text) const {
  std::vector<float> sum(kEmbeddingDim, 0.0f);
  std::string word;
  std::size_t words = 0;
  auto flush = [&] {
    if (word.empty()) return;
    if (words++ < kProjectedWords) add_word(word, sum);
    word.clear();
  };
  // Bytes from 0x80 up count as letters, so a UTF-8 character never splits a word.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c >= 0x80)
      word += static_cast<char>(std::tolower(c));
    else
      flush();
    if (words >= kProjectedWords) break;
  }
  flush();
  double norm = 0;
  for (float x : sum) norm += static_cast<double>(x) * x;
  // A text without words keeps its all-zero vector instead of being divided by zero.
  if (norm > 0)
    for (float& x : sum) x = static_cast<float>(x / std::sqrt(norm));
  return sum;
}

Result<std::vector<std::vector<float>>> ProjectionEmbedder::embed(
    const std::vector<std::string>& texts) {
  std::vector<std::vector<float>> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(vector_of(t));
  return out;
}

}  // namespace vellumark::testing
