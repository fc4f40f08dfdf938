#pragma once
// Generates an embedding-model folder for tests and benchmarks: config.json, a
// tokenizer.json with a WordPiece vocabulary, and random weights as model.safetensors
// and/or in the 8-bit form (model.q8.safetensors). The default is small (two layers, a
// vocabulary of a few dozen pieces) but has the hidden size of the real model, 384.
//
// Also: a writer of safetensors files, for tests that need hand-made tensors, and the run
// of the independent NumPy forward pass (bert_reference.py beside this file).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellumark::testing {

struct TinyModelOptions {
  int64_t hidden = 384;
  int64_t layers = 2;
  int64_t heads = 12;
  int64_t intermediate = 64;
  int64_t max_positions = 300;
  // The vocabulary; empty means tiny_vocab(). Ids are positions in the list.
  std::vector<std::string> vocab;
  // When larger than the vocabulary, generated words ("bakotu", ...) fill it up to this size.
  size_t vocab_size = 0;
  uint32_t seed = 7;
  bool write_f32 = true;
  bool write_q8 = true;
  // Tensors named "<model_type>.embeddings…" instead of at the root.
  bool prefixed = false;
  // Leave one ".scale" tensor out of the 8-bit file.
  bool omit_scale = false;
  // The last LayerNorm's weight and bias all zero: every token's output, so every pooled
  // vector, is zero.
  bool zero_output = false;
};

// [PAD] [UNK] [CLS] [SEP] [MASK] (ids 0 to 4), punctuation, a few words with "##" pieces,
// plain lower-case words and some CJK ideographs.
std::vector<std::string> tiny_vocab();

// A tokenizer.json as a BERT model publishes it (BertNormalizer, BertPreTokenizer,
// WordPiece, TemplateProcessing with [CLS] and [SEP]) over the given vocabulary. The
// file's own truncation (128) and padding (fixed 128) are the published ones.
std::string bert_tokenizer_json(const std::vector<std::string>& vocab);

// Writes the folder (created if needed). Returns the vocabulary used.
std::vector<std::string> write_tiny_model(const std::filesystem::path& dir,
                                          const TinyModelOptions& options = {});

struct TensorBytes {
  std::string name;
  std::string dtype;  // "F32", "U8", "F16", ...
  std::vector<int64_t> shape;
  std::string bytes;
};
TensorBytes f32_tensor(std::string name, std::vector<int64_t> shape,
                       const std::vector<float>& values);
TensorBytes u8_tensor(std::string name, std::vector<int64_t> shape,
                      const std::vector<uint8_t>& values);
void write_safetensors(const std::filesystem::path& path, const std::vector<TensorBytes>& tensors);

// Runs `python3 bert_reference.py <dir> <texts...>` and returns its vectors, one per text,
// and the token ids it computed. Fails the current test (and returns nothing) when the
// script cannot run.
struct ReferenceOutput {
  std::vector<std::vector<uint32_t>> ids;
  std::vector<std::vector<float>> vectors;
};
ReferenceOutput run_reference(const std::filesystem::path& dir,
                              const std::vector<std::string>& texts);

}  // namespace vellumark::testing
