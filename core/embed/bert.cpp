#include "core/embed/bert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "core/embed/attention.h"
#include "core/embed/bert_weights.h"
#include "core/embed/encoder_rows.h"

namespace vellumark {
namespace {

// ---- Work split ----

// How a product is cut into whole tiles: ranges of rows times ranges of panels. The row
// tiles come in two sizes: `large` tiles of row_block rows, then tiles of small_block rows
// to the end.
struct TilePlan {
  size_t row_block = 0, large = 0, small_block = 0, row_tiles = 1, col_tiles = 1;
  size_t count() const { return row_tiles * col_tiles; }
  bool full_rows() const { return col_tiles == 1; }
  std::pair<size_t, size_t> row_range(size_t tile, size_t rows) const {
    const size_t r0 =
        tile < large ? tile * row_block : large * row_block + (tile - large) * small_block;
    return {std::min(rows, r0), std::min(rows, r0 + (tile < large ? row_block : small_block))};
  }
};

// Rows are cut in multiples of the micro-kernel's rows, at most `most_rows` to a tile (the
// tile's rows then stay in the core's cache while every panel of weights streams past them;
// the model picks the number at load, kDefaultTileRows until then). One
// thread takes them all at that size. Several threads take tiles as they come free, so the
// rows are cut into whole rounds of large tiles, one per thread and round, and a tail of
// tiles a quarter that size worth about half a round: the threads done first with their
// large tiles take more of the tail, and all finish within a small tile of each other,
// whatever the number of rows and however the rest of the machine holds some threads back.
// Only when there are too few rows for every thread (a query) are the panels split too;
// then a tile no longer holds whole rows.
TilePlan plan_tiles(size_t rows, size_t panels, size_t threads, size_t mr, size_t most_rows) {
  const size_t blocks = (rows + mr - 1) / mr, most = std::max<size_t>(1, most_rows / mr);
  if (threads <= 1) {
    const size_t kb = std::max<size_t>(1, std::min(most, blocks));
    const size_t tiles = (blocks + kb - 1) / kb;
    return {kb * mr, tiles, kb * mr, tiles, 1};
  }
  if (blocks < threads) return {blocks * mr, 1, blocks * mr, 1, std::min(panels, 2 * threads)};
  const size_t kb = std::min(most, blocks / threads), sb = std::max<size_t>(1, kb / 4);
  const size_t tail = threads * kb / 2;
  const size_t large = blocks > tail ? (blocks - tail) / (kb * threads) * threads : 0;
  const size_t small = (blocks - large * kb + sb - 1) / sb;
  return {kb * mr, large, sb * mr, large + small, 1};
}

// The threads of one forward pass: `count` of the pool's, the caller's included.
struct Team {
  WorkerPool& pool;
  size_t count;
  template <typename Task>
  void run(size_t tasks, Task&& task) const {
    pool.run(tasks, std::forward<Task>(task), count);
  }
};

// Runs f(row) for every row, in chunks spread over the team.
template <typename F>
void each_row(const Team& team, size_t rows, F f) {
  constexpr size_t kChunk = 16;
  team.run((rows + kChunk - 1) / kChunk, [&](size_t chunk, size_t) {
    for (size_t r = chunk * kChunk; r < std::min(rows, (chunk + 1) * kChunk); ++r) f(r);
  });
}

// What the thread that computed a tile does to it before moving on.
struct Epilogue {
  std::optional<Activation> activation;
  const float* residual = nullptr;  // with norm: y = LayerNorm(y + residual)
  const Norm* norm = nullptr;
  float eps = 0;
  QuantizedRows* quantize = nullptr;  // the rows of y, for the next 8-bit product
  KernelLevel quantize_level = KernelLevel::kX86_64V2;
};

// y[rows × out] = epilogue(x · Wᵀ + b). The input is x, or xq for an 8-bit product.
void product(const Team& team, const PackedLinear& l, const float* x, const QuantizedRows* xq,
             size_t rows, float* y, const Epilogue& e, size_t tile_rows, VectorBuild vectors) {
  const size_t out = l.out;
  const TilePlan plan = plan_tiles(rows, l.panels(), team.count, micro_rows(l), tile_rows);
  const bool row_steps = e.norm != nullptr || e.quantize != nullptr;
  auto finish_row = [&](size_t r) {
    float* row = y + r * out;
    if (e.norm != nullptr)
      add_norm(vectors, row, e.residual + r * out, e.norm->gamma.data(), e.norm->beta.data(), out,
               e.eps);
    if (e.quantize != nullptr) quantize_rows(y, out, r, 1, out, e.quantize_level, *e.quantize);
  };
  team.run(plan.count(), [&](size_t task, size_t) {
    // The pool hands out the highest task first; the large tiles go first.
    const size_t tile = plan.count() - 1 - task;
    const size_t i = tile / plan.col_tiles, j = tile % plan.col_tiles;
    const auto [r0, r1] = plan.row_range(i, rows);
    const size_t p0 = l.panels() * j / plan.col_tiles, p1 = l.panels() * (j + 1) / plan.col_tiles;
    if (r1 <= r0 || p1 <= p0) return;
    if (l.eight_bit)
      linear_tile(l, *xq, r0, r1, p0, p1, y, out);
    else
      linear_tile(l, x, l.in, r0, r1, p0, p1, y, out);
    if (e.activation) {
      const size_t c0 = p0 * l.width, c1 = std::min(out, p1 * l.width);
      for (size_t r = r0; r < r1; ++r) activate(vectors, y + r * out + c0, c1 - c0, *e.activation);
    }
    if (row_steps && plan.full_rows())
      for (size_t r = r0; r < r1; ++r) {
        // The residual rows were written by other threads; the next one is asked for while
        // this one is done, so that the sum does not wait on each of its lines.
        if (e.residual != nullptr && r + 1 < r1) prefetch_row(e.residual + (r + 1) * out, out);
        finish_row(r);
      }
  });
  if (row_steps && !plan.full_rows()) each_row(team, rows, finish_row);
}

// The input of a product: its 8-bit rows (quantised by whoever wrote x) or x itself.
const QuantizedRows* input_of(const PackedLinear& l, QuantizedRows& q) {
  return l.eight_bit ? &q : nullptr;
}

// The epilogue's part in quantising y for the product that reads it next.
Epilogue quantized_for(Epilogue e, const PackedLinear& next, QuantizedRows& q, size_t rows) {
  if (next.eight_bit) {
    q.reset(rows, next.in);
    e.quantize = &q;
    e.quantize_level = next.level;
  }
  return e;
}

// A small batch on several threads whose caller waited this long for held-up threads
// (a small batch's tasks take microseconds: such a wait is a descheduled thread) runs the
// small batches of the next kAloneFor on the caller alone.
constexpr auto kHeldUp = std::chrono::milliseconds(1);
constexpr auto kAloneFor = std::chrono::seconds(1);

}  // namespace

BertModel::BertModel(std::unique_ptr<Weights> weights) : weights_(std::move(weights)) {}
BertModel::BertModel(BertModel&&) noexcept = default;
BertModel& BertModel::operator=(BertModel&&) noexcept = default;
BertModel::~BertModel() = default;

size_t BertModel::tile_rows() const {
  return weights_->tile_rows;
}

BertModel::TilePick BertModel::pick_tile_rows(WorkerPool& pool, std::chrono::milliseconds budget) {
  Weights& w = *weights_;
  TilePick pick;
  pick.rows = w.tile_rows;
  if (w.layers.empty()) return pick;
  // The intermediate product, the largest, on rows of a batch of 32 short texts.
  const PackedLinear& l = w.layers.front().intermediate;
  constexpr size_t kRowsTimed = 32 * 40;
  std::vector<float> x(kRowsTimed * l.in), y(kRowsTimed * l.out);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>((i * 2654435761u) % 2001) / 1000.0f - 1.0f;
  QuantizedRows xq;
  if (l.eight_bit) {
    xq.reset(kRowsTimed, l.in);
    quantize_rows(x.data(), l.in, 0, kRowsTimed, l.in, l.level, xq);
  }
  constexpr size_t kCandidates[] = {48, 96, 192};
  for (size_t rows : kCandidates) pick.best_ms.emplace_back(rows, 1e300);
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + budget;
  // Round after round, each candidate once, so that a busy moment of the machine falls on
  // all of them alike; at least one round.
  do {
    for (auto& [rows, best] : pick.best_ms) {
      const auto began = Clock::now();
      product({pool, pool.size()}, l, x.data(), l.eight_bit ? &xq : nullptr, kRowsTimed, y.data(),
              {}, rows, w.vectors);
      best =
          std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
  } while (Clock::now() < end);
  auto fastest = std::min_element(pick.best_ms.begin(), pick.best_ms.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  pick.rows = w.tile_rows = fastest->first;
  return pick;
}

size_t BertModel::threads_for(size_t rows, size_t pool_threads) const {
  for (const auto& [most_rows, threads] : weights_->small_work)
    if (rows <= most_rows) return std::min(threads, pool_threads);
  return pool_threads;
}

BertModel::ThreadPick BertModel::pick_threads(WorkerPool& pool, std::chrono::milliseconds budget) {
  Weights& w = *weights_;
  ThreadPick pick;
  const BertConfig& c = w.config;
  std::vector<size_t> candidates;
  for (size_t t = 1; t < pool.size(); t *= 2) candidates.push_back(t);
  candidates.push_back(pool.size());
  if (candidates.size() == 1 || w.layers.empty()) return pick;
  // One text of each size, of ids spread over the vocabulary.
  for (size_t rows : kSmallWork) {
    if (rows > static_cast<size_t>(c.max_position_embeddings)) break;
    ThreadPick::Size size{rows, pool.size(), {}};
    for (size_t t : candidates) size.best_ms.emplace_back(t, 1e300);
    pick.sizes.push_back(std::move(size));
  }
  w.small_work.clear();  // time them all on every thread count
  BertWorkspace ws;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + budget;
  // Round after round, each size on each count once, so that a busy moment of the machine
  // falls on all of them alike; at least one round.
  do {
    for (auto& size : pick.sizes) {
      std::vector<uint32_t> ids(size.rows), type_ids(size.rows, 0);
      std::vector<uint8_t> mask(size.rows, 1);
      for (size_t i = 0; i < size.rows; ++i)
        ids[i] = static_cast<uint32_t>((i * 7919 + 101) % static_cast<size_t>(c.vocab_size));
      for (auto& [threads, best] : size.best_ms) {
        w.small_work = {{size.rows, threads}};
        const auto began = Clock::now();
        (void)forward(BertInput{1, size.rows, ids, type_ids, mask}, ws, pool);
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
      }
    }
  } while (Clock::now() < end);
  // The fewest threads within a tenth of the fastest: each thread more is one more that the
  // rest of the machine can hold up, for little gain. A larger size never gets fewer.
  w.small_work.clear();
  size_t floor = 1;
  for (auto& size : pick.sizes) {
    double fastest = 1e300;
    for (const auto& [threads, ms] : size.best_ms) fastest = std::min(fastest, ms);
    for (const auto& [threads, ms] : size.best_ms)
      if (threads >= floor && ms <= fastest * 1.1) {
        size.threads = threads;
        break;
      }
    floor = size.threads;
    w.small_work.emplace_back(size.rows, size.threads);
  }
  return pick;
}

const BertConfig& BertModel::config() const {
  return weights_->config;
}

KernelLevel BertModel::kernel_level() const {
  return weights_->options.kernel_level;
}

bool BertModel::eight_bit() const {
  for (const Layer& l : weights_->layers)
    if (l.qkv.eight_bit || l.attention_out.eight_bit || l.intermediate.eight_bit ||
        l.output.eight_bit)
      return true;
  return false;
}
Result<std::span<const float>> BertModel::forward(const BertInput& input, BertWorkspace& ws,
                                                  WorkerPool& pool) const {
  const Weights& w = *weights_;
  const BertConfig& c = w.config;
  const size_t hidden = static_cast<size_t>(c.hidden_size);
  const size_t heads = static_cast<size_t>(c.num_attention_heads);
  const size_t head_dim = hidden / heads;
  const size_t inter = static_cast<size_t>(c.intermediate_size);
  const size_t cells = input.batch * input.seq;
  if (input.ids.size() != cells || input.type_ids.size() != cells || input.mask.size() != cells)
    return fail("encoder input of " + std::to_string(input.ids.size()) +
                " ids does not match its shape");
  if (input.seq > static_cast<size_t>(c.max_position_embeddings))
    return fail("a sequence of " + std::to_string(input.seq) + " tokens exceeds the " +
                std::to_string(c.max_position_embeddings) + " positions of the model");

  // Only real tokens are computed. Padding never influences them: the mask keeps every
  // real token from attending to it. So the batch is packed into rows of real tokens, and
  // attention runs per text over that text's rows.
  ws.row_text.clear();
  ws.row_position.clear();
  ws.text_begin.assign(1, 0);
  for (size_t b = 0; b < input.batch; ++b) {
    for (size_t p = 0; p < input.seq; ++p) {
      size_t cell = b * input.seq + p;
      if (input.mask[cell] == 0) continue;
      if (input.ids[cell] >= c.vocab_size)
        return fail("token id " + std::to_string(input.ids[cell]) +
                    " is outside the vocabulary of " + std::to_string(c.vocab_size));
      if (input.type_ids[cell] >= c.type_vocab_size)
        return fail("token type id " + std::to_string(input.type_ids[cell]) + " is out of range");
      ws.row_text.push_back(b);
      ws.row_position.push_back(p);
    }
    ws.text_begin.push_back(ws.row_text.size());
  }
  const size_t rows = ws.row_text.size();
  size_t threads = threads_for(rows, pool.size());
  const bool small = !w.small_work.empty() && rows <= w.small_work.back().first;
  const auto began = std::chrono::steady_clock::now();
  if (small && began < ws.small_work_alone_until) threads = 1;
  const auto held_up = pool.held_up();
  const Team team{pool, threads};
  ws.hidden.resize(rows * hidden);
  ws.qkv.resize(rows * 3 * hidden);
  ws.context.resize(rows * hidden);
  ws.projected.resize(rows * hidden);
  ws.intermediate.resize(rows * inter);
  ws.attention_scratch.resize(pool.size());
  const auto eps = static_cast<float>(c.layer_norm_eps);

  // Embeddings, their LayerNorm, and the first product's 8-bit input.
  if (!w.layers.empty() && w.layers.front().qkv.eight_bit) ws.hidden_q.reset(rows, hidden);
  each_row(team, rows, [&](size_t r) {
    const size_t cell = ws.row_text[r] * input.seq + ws.row_position[r];
    const float* word = w.word.data() + input.ids[cell] * hidden;
    const float* pos = w.position.data() + ws.row_position[r] * hidden;
    const float* type = w.token_type.data() + input.type_ids[cell] * hidden;
    float* out = ws.hidden.data() + r * hidden;
    for (size_t i = 0; i < hidden; ++i) out[i] = word[i] + pos[i] + type[i];
    add_norm(w.vectors, out, nullptr, w.embedding_norm.gamma.data(), w.embedding_norm.beta.data(),
             hidden, eps);
    if (!w.layers.empty() && w.layers.front().qkv.eight_bit)
      quantize_rows(ws.hidden.data(), hidden, r, 1, hidden, w.layers.front().qkv.level,
                    ws.hidden_q);
  });

  const float scale = 1.0f / std::sqrt(static_cast<float>(head_dim));
  const size_t texts = input.batch;
  for (size_t li = 0; li < w.layers.size(); ++li) {
    const Layer& layer = w.layers[li];
    const PackedLinear* next_qkv = li + 1 < w.layers.size() ? &w.layers[li + 1].qkv : nullptr;
    product(team, layer.qkv, ws.hidden.data(), input_of(layer.qkv, ws.hidden_q), rows,
            ws.qkv.data(), {}, w.tile_rows, w.vectors);

    // Attention, one task per text and head, over that text's own tokens; then the
    // context's 8-bit rows, when its product wants them.
    team.run(texts * heads, [&](size_t task, size_t worker) {
      const size_t b = task / heads, h = task % heads;
      const size_t begin = ws.text_begin[b], n = ws.text_begin[b + 1] - begin;
      if (n == 0) return;
      std::vector<float>& scratch = ws.attention_scratch[worker];
      scratch.resize(attention_scratch_size(n, head_dim));
      const size_t ld = 3 * hidden;
      const float* q = ws.qkv.data() + begin * ld + h * head_dim;
      attend(w.vectors, q, q + hidden, q + 2 * hidden, ld, n, head_dim, scale, scratch.data(),
             ws.context.data() + begin * hidden + h * head_dim, hidden);
    });
    if (layer.attention_out.eight_bit) {
      ws.context_q.reset(rows, hidden);
      each_row(team, rows, [&](size_t r) {
        quantize_rows(ws.context.data(), hidden, r, 1, hidden, layer.attention_out.level,
                      ws.context_q);
      });
    }

    product(team, layer.attention_out, ws.context.data(),
            input_of(layer.attention_out, ws.context_q), rows, ws.projected.data(),
            quantized_for({.residual = ws.hidden.data(), .norm = &layer.attention_norm, .eps = eps},
                          layer.intermediate, ws.projected_q, rows),
            w.tile_rows, w.vectors);
    product(team, layer.intermediate, ws.projected.data(),
            input_of(layer.intermediate, ws.projected_q), rows, ws.intermediate.data(),
            quantized_for({.activation = w.activation}, layer.output, ws.intermediate_q, rows),
            w.tile_rows, w.vectors);
    Epilogue last{.residual = ws.projected.data(), .norm = &layer.output_norm, .eps = eps};
    if (next_qkv != nullptr) last = quantized_for(last, *next_qkv, ws.hidden_q, rows);
    product(team, layer.output, ws.intermediate.data(), input_of(layer.output, ws.intermediate_q),
            rows, ws.hidden.data(), last, w.tile_rows, w.vectors);
  }

  if (small && threads > 1 && pool.held_up() - held_up >= kHeldUp)
    ws.small_work_alone_until = std::chrono::steady_clock::now() + kAloneFor;

  // Back to the padded layout, zeros where the mask is 0.
  ws.output.assign(cells * hidden, 0.0f);
  each_row(team, rows, [&](size_t r) {
    size_t cell = ws.row_text[r] * input.seq + ws.row_position[r];
    std::memcpy(ws.output.data() + cell * hidden, ws.hidden.data() + r * hidden,
                hidden * sizeof(float));
  });
  return std::span<const float>(ws.output);
}

}  // namespace vellumark
