#pragma once
// The MiniLM sentence encoder: a BERT encoder whose token outputs are averaged over the
// real tokens and scaled to unit length, giving 384-dimension vectors whose cosine
// similarity measures closeness of meaning.
//
// The model folder holds "config.json", "tokenizer.json" and the weights in safetensors
// form: "model.q8.safetensors" (8-bit) when present, else "model.safetensors" (floating
// point, memory-mapped). The 8-bit weights of the encoder's matrices run as 8-bit products
// (activations quantised per row at run time: cosine above 0.999 with the floating-point
// vectors); everything else is converted to 32-bit floats once, at load, and the
// floating-point weights give the exact vectors.
//
// The 8-bit form replaces a tensor N by "N.q8" (U8, N's shape) and "N.scale" (F32: one value
// per row of a matrix; one value, or one per element, for a vector), with
// w = (q - 128) × scale. Other tensors in it are stored as they are, in any float type.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/embed/bert.h"
#include "core/embed/embedder.h"
#include "core/embed/safetensors.h"
#include "core/embed/tokenizer.h"

namespace vellumark {

// Every text is cut to this many tokens, the special tokens included.
inline constexpr size_t kMaxEmbedTokens = 256;

// The model folder under an application's resource folder ("resources/models/minilm"),
// when either weights file is there; nothing otherwise, and then search is keyword-only.
std::optional<std::filesystem::path> find_model_dir(const std::filesystem::path& resource_dir);

// The weight table of an 8-bit weights file: every "N.q8" dequantised under N with its
// "N.scale" (a matrix keeps its 8-bit form beside), every other tensor except the scales
// converted as it is. Fails with "missing scale for N" when a scale is absent, and on a
// scale of the wrong size.
Result<std::unordered_map<std::string, Tensor>> read_q8_weights(const SafetensorsFile& file);

// How the embedder runs. The defaults are what the application wants: every physical
// core, the fastest kernels this processor runs, 8-bit products for 8-bit weights. Tests
// and benchmarks name other choices.
struct EmbedderOptions {
  size_t threads = 0;  // the pool's threads, the caller's included; 0: the physical cores
  EncoderOptions encoder;
};

class MiniLmEmbedder final : public Embedder {
 public:
  // Loads the three files of the folder. The failures, in the order of the steps:
  // "config.json" (with the read error as cause), the configuration's own parse failure
  // (also when its hidden size is not 384: the vectors would not fit the vector tables),
  // "tokenizer: <message>", then the weights' messages ("missing scale for N", unreadable
  // or bad safetensors data, missing or misshapen tensors). Returned by pointer: the
  // embedder owns a mutex and is shared by the engine and the maintenance worker. Also
  // fails when the processor does not run the options' kernel level.
  static Result<std::unique_ptr<MiniLmEmbedder>> load(const std::filesystem::path& dir,
                                                      const EmbedderOptions& options = {});

  int dim() const override { return kEmbeddingDim; }

  // Thread-safe: calls are serialised on the embedder's mutex, held from tokenisation to
  // the returned vectors. The tokenizer and the encoder spread one call over the
  // embedder's own pool of threads, the caller's among them.
  // An unexpected exception inside a call (memory exhausted, say) fails that call and
  // leaves the embedder refusing later calls with an orderly failure, since its working
  // state can no longer be trusted.
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override;

  const Tokenizer& tokenizer() const { return tokenizer_; }
  const BertModel& model() const { return model_; }
  size_t threads() const { return pool_.size(); }

  // For tests of the failure path: runs inside embed, under the mutex, after tokenisation.
  void set_fault_for_testing(std::function<void()> fault) { fault_for_testing_ = std::move(fault); }

 private:
  MiniLmEmbedder(Tokenizer tokenizer, BertModel model, size_t threads);

  static Result<std::unique_ptr<MiniLmEmbedder>> load_from(const std::filesystem::path& dir,
                                                           const EmbedderOptions& options);

  Result<std::vector<std::vector<float>>> embed_locked(const std::vector<std::string>& texts);

  Tokenizer tokenizer_;
  BertModel model_;
  std::mutex mutex_;
  bool broken_ = false;      // guarded by mutex_
  BertWorkspace workspace_;  // guarded by mutex_
  WorkerPool pool_;          // used under mutex_
  std::function<void()> fault_for_testing_;
};

}  // namespace vellumark
