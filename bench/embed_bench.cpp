// Speed of the sentence encoder on a generated model with the shapes of MiniLM-L6
// (6 layers, hidden 384, 12 heads, intermediate 1536, vocabulary 30,522; random weights):
// the latency of one 12-token query, and texts per second for batches of 32 texts of 40
// tokens, each on one thread and on every core.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/embed/embed.h"
#include "core/testing/temp_dir.h"
#include "core/testing/tiny_model.h"

namespace vellumark {
namespace {

struct Fixture {
  testing::TempDir dir;
  std::vector<std::string> vocab;
  std::unique_ptr<MiniLmEmbedder> embedder;

  Fixture() {
    vocab = testing::write_tiny_model(dir.path(), {.layers = 6,
                                                   .intermediate = 1536,
                                                   .max_positions = 512,
                                                   .vocab_size = 30522,
                                                   .write_q8 = false});
    auto loaded = MiniLmEmbedder::load(dir.path());
    if (!loaded) throw std::runtime_error(to_string(loaded.error()));
    embedder = std::move(*loaded);
  }

  // A text of `words` whole-word tokens (so words + 2 with [CLS] and [SEP]).
  std::string text(size_t words, size_t seed) const {
    std::string out;
    for (size_t i = 0; i < words; ++i) {
      if (i) out += ' ';
      out += vocab[1000 + (seed * 7919 + i * 104729) % (vocab.size() - 1000)];
    }
    return out;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The data-parallel pool of the tokenizer and the encoder (OpenBLAS runs single-threaded
// inside it).
class Threads {
 public:
  explicit Threads(int n) : control_(tbb::global_control::max_allowed_parallelism, n) {}

 private:
  tbb::global_control control_;
};

int thread_count(const benchmark::State& state) {
  return state.range(0) == 0 ? static_cast<int>(std::thread::hardware_concurrency())
                             : static_cast<int>(state.range(0));
}

void BM_Query12Tokens(benchmark::State& state) {
  Fixture& f = fixture();
  Threads threads(thread_count(state));
  const std::vector<std::string> query = {f.text(10, 1)};
  if (f.embedder->tokenizer().encode(query[0])->size() != 12) state.SkipWithError("not 12 tokens");
  for (auto _ : state) {
    auto v = f.embedder->embed(query);
    benchmark::DoNotOptimize(v);
  }
  state.counters["threads"] = thread_count(state);
}

void BM_Batch32Of40Tokens(benchmark::State& state) {
  Fixture& f = fixture();
  Threads threads(thread_count(state));
  std::vector<std::string> batch;
  for (size_t i = 0; i < 32; ++i) batch.push_back(f.text(38, i + 2));
  if (f.embedder->tokenizer().encode(batch[0])->size() != 40) state.SkipWithError("not 40 tokens");
  for (auto _ : state) {
    auto v = f.embedder->embed(batch);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
  state.counters["threads"] = thread_count(state);
}

// Argument: threads (0 = every core). "Time" is wall-clock time; "CPU" is the CPU time of
// every thread of the process, so CPU / Time shows how many cores were kept busy.
BENCHMARK(BM_Query12Tokens)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Batch32Of40Tokens)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
