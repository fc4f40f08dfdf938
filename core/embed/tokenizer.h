#pragma once
// A reader of the tokenizer.json format for WordPiece models, the tokenizer that BERT
// sentence encoders publish beside their weights.
//
// Supported components (anything else in the file is a load failure naming it, never a
// silent difference in the ids):
//   normalizer      BertNormalizer (control-character cleaning, CJK spacing, accent
//                   stripping, lower-casing) or none;
//   pre_tokenizer   BertPreTokenizer, Split (a pattern on Oniguruma, or a literal string,
//                   with its five delimiter behaviours and invert), a Sequence of these, or
//                   none;
//   model           WordPiece ("##"-style continuations, the unknown token, the longest
//                   word it will split);
//   post_processor  TemplateProcessing or BertProcessing (single sequences), or none;
//   added_tokens    matched in the raw text (or, when "normalized", in the normalised text)
//                   before anything else, as the format prescribes.
// The decoder is not read: nothing here turns ids back into text. The file's own
// truncation and padding are ignored; the caller sets them.
//
// A Tokenizer is immutable after set-up and may encode from several threads at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/embed/worker_pool.h"

namespace vellumark {

// One encoded text: the ids with their token strings, type ids and attention mask (1 for
// a real token, 0 for padding), all of the same length.
struct Encoding {
  std::vector<uint32_t> ids;
  std::vector<uint32_t> type_ids;
  std::vector<std::string> tokens;
  std::vector<uint8_t> attention_mask;

  size_t size() const { return ids.size(); }
};

// Truncation of single texts: at most max_length tokens with the special tokens included,
// cutting the end of the text (longest first, stride 0: the cut-off tokens are dropped).
struct Truncation {
  size_t max_length = 512;
};

// Padding of a batch to its longest encoding, on the right, with no rounding up.
struct Padding {
  uint32_t pad_id = 0;
  uint32_t pad_type_id = 0;
  std::string pad_token = "[PAD]";
};

class Tokenizer {
 public:
  static Result<Tokenizer> from_file(const std::filesystem::path& path);
  static Result<Tokenizer> from_json(std::string_view json_text);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // Set-up, before the tokenizer is shared between threads.
  void set_truncation(std::optional<Truncation> truncation);
  void set_padding(std::optional<Padding> padding);

  // One text with the post-processor's special tokens, truncated; never padded. Fails only
  // when the truncation leaves no room for the special tokens or a pattern search fails.
  Result<Encoding> encode(std::string_view text) const;
  // Every text as by encode, in order, then padded as set. The texts are encoded in
  // parallel on the pool when one is given; the first failure fails the batch.
  Result<std::vector<Encoding>> encode_batch(std::span<const std::string> texts,
                                             WorkerPool* pool = nullptr) const;

  std::optional<uint32_t> token_to_id(std::string_view token) const;
  // The number of special tokens the post-processor adds to a single text.
  size_t special_token_count() const;

 private:
  struct Impl;
  explicit Tokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark
