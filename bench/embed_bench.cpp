// Speed of the sentence encoder on generated models with the shapes of MiniLM-L6 (6 layers,
// hidden 384, 12 heads, intermediate 1536, vocabulary 30,522; random weights), in both
// weight forms: f32 (model.safetensors, 32-bit products) and q8 (model.q8.safetensors,
// 8-bit products). Cases: batches of 32 texts of 40 and of 128 tokens and one 12-token
// query, each on every physical core (or `--threads=N`) and on one thread. Counter
// texts_per_s.
//
// `--level=NAME` runs the encoder at that kernel level (x86-64-v2, avx2, avx512-vnni)
// rather than the processor's best.
//
// `--busy=N` keeps N other processes busy (each spinning on a core of its own choosing)
// for the whole run, as a user's machine busy with other work would be: the cases then
// measure the encoder on a loaded machine.
//
// Side-by-side mode, `embed_bench --ort [benchmark flags]`: also writes ONNX graphs of the
// same shapes and weights (bench/ort/write_graph.py, Debian's python3-onnx) and runs ONNX
// Runtime (the npm package onnxruntime-node, installed with `scripts/setup --ort`) from
// bench/ort/ort_runner.mjs, alternating with our encoder call by call in one run. f32 is
// compared with the runtime's fp32 graph, q8 with its dynamically quantised int8 graph.
// Counters: texts_per_s (ours), ort_texts_per_s, ratio_vs_ort (the runtime's time over
// ours: above 1 is faster than it) and cosine_vs_ort (the least cosine between the two
// runtimes' vectors: same weights).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/embed/embed.h"
#include "core/testing/temp_dir.h"
#include "core/testing/tiny_model.h"

#ifndef VELLUMARK_SOURCE_DIR
#define VELLUMARK_SOURCE_DIR "."
#endif

namespace vellumark {
namespace {

const testing::TinyModelOptions kMiniLm{
    .layers = 6, .intermediate = 1536, .max_positions = 512, .vocab_size = 30522};

std::optional<KernelLevel> forced_level;  // --level=NAME; else the processor's best

struct Models {
  testing::TempDir dir;
  std::vector<std::string> vocab;
  std::map<std::pair<std::string, int>, std::unique_ptr<MiniLmEmbedder>> loaded;

  Models() {
    // The same seed in both folders: the 8-bit file holds the f32 file's weights, quantised.
    auto f32 = kMiniLm;
    f32.write_q8 = false;
    vocab = testing::write_tiny_model(dir / "f32", f32);
    auto q8 = kMiniLm;
    q8.write_f32 = false;
    testing::write_tiny_model(dir / "q8", q8);
  }

  std::filesystem::path folder(const std::string& form) { return dir / form; }

  MiniLmEmbedder& get(const std::string& form, int threads) {
    auto& slot = loaded[{form, threads}];
    if (!slot) {
      EmbedderOptions options{.threads = static_cast<size_t>(threads)};
      if (forced_level) options.encoder.kernel_level = *forced_level;
      auto e = MiniLmEmbedder::load(folder(form), options);
      if (!e) throw std::runtime_error(to_string(e.error()));
      slot = std::move(*e);
    }
    return *slot;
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

  std::vector<std::string> batch(size_t texts, size_t tokens) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < texts; ++i) out.push_back(text(tokens - 2, i + 2));
    return out;
  }
};

Models& models() {
  static Models m;
  return m;
}

struct Case {
  size_t texts, tokens;
  int threads;  // 0: every physical core
};
const Case kCases[] = {{32, 40, 0}, {32, 128, 0}, {1, 12, 0},
                       {32, 40, 1}, {32, 128, 1}, {1, 12, 1}};

int many_threads = 0;  // --threads=N; 0: every physical core

int resolve(int threads) {
  if (threads != 0) return threads;
  return many_threads != 0 ? many_threads : static_cast<int>(physical_core_count());
}

std::string case_name(const std::string& form, const Case& c) {
  return form + "/" + std::to_string(c.texts) + "x" + std::to_string(c.tokens) +
         "/threads:" + std::to_string(resolve(c.threads));
}

void run_ours(benchmark::State& state, const std::string& form, const Case& c) {
  Models& m = models();
  MiniLmEmbedder& e = m.get(form, resolve(c.threads));
  const auto texts = m.batch(c.texts, c.tokens);
  if (e.tokenizer().encode(texts[0])->size() != c.tokens) state.SkipWithError("wrong length");
  for (auto _ : state) {
    auto v = e.embed(texts);
    if (!v) state.SkipWithError(to_string(v.error()).c_str());
    benchmark::DoNotOptimize(v);
  }
  state.counters["texts_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * c.texts), benchmark::Counter::kIsRate);
  state.counters["threads"] = resolve(c.threads);
}

// ---- Side-by-side with ONNX Runtime ----

// The Node process that runs ONNX Runtime, spoken to in JSON lines over two pipes.
class OrtRunner {
 public:
  OrtRunner() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      const std::string script = std::string(VELLUMARK_SOURCE_DIR) + "/bench/ort/ort_runner.mjs";
      execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    out_ = fdopen(to_child[1], "w");
    in_ = fdopen(from_child[0], "r");
  }
  ~OrtRunner() {
    fclose(out_);
    fclose(in_);
    waitpid(pid_, nullptr, 0);
  }

  Json call(const Json& request) {
    const std::string line = request.dump() + "\n";
    fwrite(line.data(), 1, line.size(), out_);
    fflush(out_);
    std::string answer;
    char buffer[1 << 16];
    while (fgets(buffer, sizeof buffer, in_) != nullptr) {
      answer += buffer;
      if (!answer.empty() && answer.back() == '\n') break;
    }
    auto parsed = parse_json(answer);
    if (!parsed)
      throw std::runtime_error(
          "ONNX Runtime runner gave no answer (install it with scripts/setup --ort)");
    if (parsed->contains("error")) throw std::runtime_error((*parsed)["error"].get<std::string>());
    return *parsed;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
};

OrtRunner& ort() {
  static OrtRunner runner;
  return runner;
}

// The runtime's session for a form and thread count, its graph written on first use.
std::string ort_session(const std::string& form, int threads) {
  static std::map<std::pair<std::string, int>, std::string> sessions;
  auto& name = sessions[{form, threads}];
  if (!name.empty()) return name;
  Models& m = models();
  const auto graph = m.dir / (form + ".onnx");
  if (!std::filesystem::exists(graph)) {
    const std::string command = "/usr/bin/python3 " + std::string(VELLUMARK_SOURCE_DIR) +
                                "/bench/ort/write_graph.py " + m.folder(form).string() + " " +
                                graph.string() + " " + (form == "q8" ? "int8" : "f32");
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("could not write " + graph.string());
  }
  name = form + "-" + std::to_string(threads);
  ort().call({{"op", "load"}, {"session", name}, {"path", graph.string()}, {"threads", threads}});
  return name;
}

void run_side_by_side(benchmark::State& state, const std::string& form, const Case& c) {
  Models& m = models();
  const int threads = resolve(c.threads);
  MiniLmEmbedder& e = m.get(form, threads);
  const auto texts = m.batch(c.texts, c.tokens);
  auto encodings = e.tokenizer().encode_batch(texts);
  std::vector<uint32_t> ids, mask;
  for (const auto& enc : *encodings) {
    ids.insert(ids.end(), enc.ids.begin(), enc.ids.end());
    mask.insert(mask.end(), enc.attention_mask.begin(), enc.attention_mask.end());
  }
  const std::string input = std::to_string(c.texts) + "x" + std::to_string(c.tokens);
  const std::string session = ort_session(form, threads);
  ort().call({{"op", "input"},
              {"input", input},
              {"batch", c.texts},
              {"seq", encodings->front().size()},
              {"ids", ids},
              {"mask", mask}});

  // Both runtimes' vectors of the same batch: the graph has our weights and shapes.
  auto ours = e.embed(texts);
  Json theirs =
      ort().call({{"op", "run"}, {"session", session}, {"input", input}, {"vectors", true}});
  double least = 1;
  for (size_t t = 0; t < c.texts; ++t) {
    double dot = 0;
    for (size_t i = 0; i < 384; ++i) dot += (*ours)[t][i] * theirs["vectors"][t][i].get<double>();
    least = std::min(least, dot);
  }

  // Each runtime's workers spin for a while after a call before they sleep, so a call made
  // right after the other runtime's would share the cores with that spin. A pause after
  // each call, outside the timings, lets both start on idle cores.
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  double our_seconds = 0, their_seconds = 0;
  for (auto _ : state) {
    settle();
    const auto start = std::chrono::steady_clock::now();
    auto v = e.embed(texts);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(v);
    our_seconds += seconds;
    settle();
    their_seconds += ort()
                         .call({{"op", "run"}, {"session", session}, {"input", input}})["seconds"]
                         .get<double>();
    state.SetIterationTime(seconds);
  }
  const double n = static_cast<double>(state.iterations() * c.texts);
  state.counters["texts_per_s"] = n / our_seconds;
  state.counters["ort_texts_per_s"] = n / their_seconds;
  state.counters["ratio_vs_ort"] = their_seconds / our_seconds;
  state.counters["cosine_vs_ort"] = least;
  state.counters["threads"] = threads;
}

// Processes that spin until the benchmark ends; they end with it even if it is killed.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Anywhere on the machine, even when the benchmark itself is pinned (taskset).
        cpu_set_t all;
        CPU_ZERO(&all);
        for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_ONLN); ++cpu) CPU_SET(cpu, &all);
        sched_setaffinity(0, sizeof all, &all);
        for (;;) asm volatile("" ::: "memory");  // a loop the compiler must keep
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> children_;
};

}  // namespace
}  // namespace vellumark

int main(int argc, char** argv) {
  using namespace vellumark;
  bool side_by_side = false;
  int busy = 0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ort") == 0)
      side_by_side = true;
    else if (std::strncmp(argv[i], "--threads=", 10) == 0)
      many_threads = std::atoi(argv[i] + 10);
    else if (std::strncmp(argv[i], "--busy=", 7) == 0)
      busy = std::atoi(argv[i] + 7);
    else if (std::strncmp(argv[i], "--level=", 8) == 0) {
      forced_level = parse_kernel_level(argv[i] + 8);
      if (!forced_level) {
        std::fprintf(stderr, "unknown kernel level %s\n", argv[i] + 8);
        return 2;
      }
    } else
      args.push_back(argv[i]);
  }
  std::set<std::string> registered;
  for (const std::string form : {"f32", "q8"})
    for (const Case& c : kCases) {
      // With one core (taskset) or --threads=1 both thread counts are one case.
      if (!registered.insert(case_name(form, c)).second) continue;
      benchmark::RegisterBenchmark(case_name(form, c).c_str(),
                                   [form, c](benchmark::State& s) { run_ours(s, form, c); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      if (side_by_side)
        benchmark::RegisterBenchmark(
            ("ort/" + case_name(form, c)).c_str(),
            [form, c](benchmark::State& s) { run_side_by_side(s, form, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (busy > 0) models();  // the models are written before the machine gets busy
  BusyProcesses load(busy);
  if (busy > 0) benchmark::AddCustomContext("busy_processes", std::to_string(busy));
  benchmark::AddCustomContext(
      "kernel_level", std::string(kernel_level_name(forced_level.value_or(best_kernel_level()))));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
