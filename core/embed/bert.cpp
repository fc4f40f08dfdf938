#include "core/embed/bert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "core/base/json.h"

namespace vellumark {
namespace {

// ---- Configuration ----

Result<int64_t> positive_field(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end()) return fail(std::string("missing field `") + key + "`");
  if (!it->is_number_unsigned() || it->get<uint64_t>() == 0 || it->get<uint64_t>() > (1u << 30))
    return fail(std::string("field `") + key + "` is not a positive size");
  return it->get<int64_t>();
}

// ---- Weights ----

struct Norm {
  std::vector<float> gamma, beta;
};

struct Layer {
  PackedLinear qkv;  // query, key and value stacked: one product per layer instead of three
  PackedLinear attention_out;
  Norm attention_norm;
  PackedLinear intermediate;
  PackedLinear output;
  Norm output_norm;
};

std::string shape_text(const std::vector<int64_t>& shape) {
  std::string s = "[";
  for (size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  return s + "]";
}

// A matrix and its bias as read, before packing.
struct RawLinear {
  Tensor weight;
  std::vector<float> bias;
};

class Loader {
 public:
  Loader(const WeightSource& source, std::string_view prefix) : source_(source), prefix_(prefix) {}

  Result<Tensor> tensor(const std::string& name, std::vector<int64_t> shape) {
    auto tensor = source_(prefix_ + name);
    if (!tensor) return fail(tensor.error());
    if (tensor->shape != shape)
      return fail("tensor " + prefix_ + name + " has shape " + shape_text(tensor->shape) +
                  ", expected " + shape_text(shape));
    return std::move(*tensor);
  }

  Result<std::vector<float>> get(const std::string& name, std::vector<int64_t> shape) {
    auto t = tensor(name, std::move(shape));
    if (!t) return fail(t.error());
    return std::move(t->values);
  }

  Result<RawLinear> linear(const std::string& name, int64_t in, int64_t out) {
    auto w = tensor(name + ".weight", {out, in});
    if (!w) return fail(w.error());
    auto b = get(name + ".bias", {out});
    if (!b) return fail(b.error());
    return RawLinear{std::move(*w), std::move(*b)};
  }

  Result<Norm> norm(const std::string& name, int64_t size) {
    auto g = get(name + ".weight", {size});
    if (!g) return fail(g.error());
    auto b = get(name + ".bias", {size});
    if (!b) return fail(b.error());
    return Norm{std::move(*g), std::move(*b)};
  }

 private:
  const WeightSource& source_;
  std::string prefix_;
};

// Packs matrices stacked by rows (query, key, value) as one product: in 8 bits when every
// part has its 8-bit form and the options want it, else in 32-bit floats.
PackedLinear pack(std::vector<RawLinear> parts, const EncoderOptions& options) {
  const size_t in = static_cast<size_t>(parts.front().weight.shape[1]);
  size_t out = 0;
  bool eight_bit = options.eight_bit_products;
  for (const auto& p : parts) {
    out += static_cast<size_t>(p.weight.shape[0]);
    eight_bit = eight_bit && p.weight.eight_bit.has_value();
  }
  std::vector<float> bias, values, scales;
  std::vector<int8_t> codes;
  for (auto& p : parts) {
    bias.insert(bias.end(), p.bias.begin(), p.bias.end());
    if (eight_bit) {
      codes.insert(codes.end(), p.weight.eight_bit->codes.begin(), p.weight.eight_bit->codes.end());
      scales.insert(scales.end(), p.weight.eight_bit->scales.begin(),
                    p.weight.eight_bit->scales.end());
    } else {
      values.insert(values.end(), p.weight.values.begin(), p.weight.values.end());
    }
    p.weight = {};  // the packed copy is the one kept
  }
  if (eight_bit)
    return pack_linear_8bit(codes.data(), scales.data(), bias.data(), in, out,
                            options.kernel_level);
  return pack_linear(values.data(), bias.data(), in, out, options.kernel_level);
}

// ---- Kernels ----
//
// The element-wise loops are written so that the compiler vectorises them without
// reordering any floating-point sum (sums run in kLanes independent partial sums), and are
// built in AVX-512, AVX2 and baseline variants, one of which is picked for the CPU at load.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#endif

constexpr size_t kLanes = 16;

enum class Activation { kGeluErf, kGeluTanh, kRelu };

// Always inlined: a call would run the baseline build of the loop from every variant.
[[gnu::always_inline]] inline float lane_sum(const float* x, size_t n) {
  float acc[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t j = 0; j < kLanes; ++j) acc[j] += x[i + j];
  float sum = 0;
  for (; i < n; ++i) sum += x[i];
  for (size_t j = 0; j < kLanes; ++j) sum += acc[j];
  return sum;
}

[[gnu::always_inline]] inline float lane_squared_deviation(const float* x, size_t n, float mean) {
  float acc[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t j = 0; j < kLanes; ++j) acc[j] += (x[i + j] - mean) * (x[i + j] - mean);
  float sum = 0;
  for (; i < n; ++i) sum += (x[i] - mean) * (x[i] - mean);
  for (size_t j = 0; j < kLanes; ++j) sum += acc[j];
  return sum;
}

// erf as a rational function of x clamped to [-4, 4] (beyond, erf is ±1 in single
// precision); absolute error below 5e-7. Unlike std::erf it vectorises.
inline float erf_approx(float x) {
  x = x < -4.0f ? -4.0f : (x > 4.0f ? 4.0f : x);
  const float x2 = x * x;
  float p = -2.72614225801306e-10f;
  p = p * x2 + 2.77068142495902e-08f;
  p = p * x2 - 2.10102402082508e-06f;
  p = p * x2 - 5.69250639462346e-05f;
  p = p * x2 - 7.34990630326855e-04f;
  p = p * x2 - 2.95459980854025e-03f;
  p = p * x2 - 1.60960333262415e-02f;
  float q = -1.45660718464996e-05f;
  q = q * x2 - 2.13374055278905e-04f;
  q = q * x2 - 1.68282697438203e-03f;
  q = q * x2 - 7.37332916720468e-03f;
  q = q * x2 - 1.42647390514189e-02f;
  return x * p / q;
}

// row = act(row), in place.
VECTOR_CLONES void activate(float* row, size_t width, Activation act) {
  switch (act) {
    case Activation::kGeluErf:
      for (size_t i = 0; i < width; ++i) {
        const float v = row[i];
        row[i] = 0.5f * v * (1.0f + erf_approx(v * 0.70710678118654752f));
      }
      break;
    case Activation::kGeluTanh:
      for (size_t i = 0; i < width; ++i) {
        const float v = row[i];
        row[i] = 0.5f * v * (1.0f + std::tanh(0.7978845608028654f * (v + 0.044715f * v * v * v)));
      }
      break;
    case Activation::kRelu:
      for (size_t i = 0; i < width; ++i) {
        const float v = row[i];
        row[i] = v > 0.0f ? v : 0.0f;
      }
      break;
  }
}

// row = LayerNorm(row + residual); the residual may be null.
VECTOR_CLONES void add_norm(float* row, const float* residual, const float* gamma,
                            const float* beta, size_t width, float eps) {
  if (residual != nullptr)
    for (size_t i = 0; i < width; ++i) row[i] += residual[i];
  const float mean = lane_sum(row, width) / static_cast<float>(width);
  const float var = lane_squared_deviation(row, width, mean) / static_cast<float>(width);
  const float inv = 1.0f / std::sqrt(var + eps);
  for (size_t i = 0; i < width; ++i) row[i] = (row[i] - mean) * inv * gamma[i] + beta[i];
}

// One head of self-attention over n tokens: context = softmax(Q·Kᵀ · scale) · V, where row
// i of Q, K, V starts at q + i·ld (k, v likewise) and has d values, and row i of the result
// goes to out + i·ld_out. The products are small (d is 32 in MiniLM), so plain loops beat
// a general product with its packing. Each output is one sum in input order, but several
// rows and several blocks of 16 outputs are summed side by side: independent sums keep the
// vector units busy where one sum would wait for its previous step. V is read once for
// every group of rows, so it is first copied out of the rows of Q, K and V: in place its
// rows lie a whole stride apart and, past a hundred or so tokens, fall into too few cache
// sets to stay in the core's first-level cache. Only one group's rows of scores are kept:
// they are done with once that group's context is out, and a buffer of every row's scores
// would push Kᵀ and V out of that cache. Scratch holds attention_scratch_size(n, d) floats.
constexpr size_t kGroupRows = 8;  // rows of Q whose scores, softmax and context go together

size_t padded(size_t n) {
  return (n + kLanes - 1) / kLanes * kLanes;
}
size_t attention_scratch_size(size_t n, size_t d) {
  return (kGroupRows + d) * padded(n) + n * d;
}

typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

// Unaligned loads and stores of Lanes, by reference: a vector passed by value to a
// function built for the baseline would change the calling convention.
#define LOAD_LANES(dst, p) std::memcpy(&(dst), (p), sizeof(Lanes))
#define STORE_LANES(p, src) std::memcpy((p), &(src), sizeof(Lanes))

typedef int32_t IntLanes __attribute__((vector_size(kLanes * sizeof(int32_t))));

// e^x on every lane, in place, for x <= 0 (softmax arguments): 2^k · e^r with
// |r| <= ln2/2 and a degree-7 polynomial for e^r; within one unit in the last place.
// Arguments below -87 give e^-87. By reference, like the loads and stores above.
[[gnu::always_inline]] inline void exp_lanes(Lanes& x) {
  x = x < -87.0f ? Lanes{} - 87.0f : x;
  // Round x/ln2 to the nearest integer by adding and removing 1.5 × 2^23.
  const Lanes k = (x * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
  const Lanes r = (x - k * 0.693359375f) - k * -2.12194440e-4f;
  Lanes p = Lanes{} + 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r * r + r + 1.0f;
  const IntLanes bits = (__builtin_convertvector(k, IntLanes) + 127) << 23;
  Lanes scale;
  std::memcpy(&scale, &bits, sizeof(Lanes));
  x = p * scale;
}

// Softmax of `Rows` rows of attention scores (row r at rows + r·width), in place, given
// each row's lane-wise maximum (lane l: the greatest of the values at l, l + kLanes, ...),
// which score_blocks gathers as it stores them, so that the rows are not read once more
// just for it. A row has room for `width` (a multiple of kLanes) values, of which the first
// n count; the room past n is masked (minus infinity for the maximum, zero after). Written
// on whole vectors so that the running sums stay in registers. The maximum is exact
// whatever the order, so its lanes meet in a tree; the sum runs in kLanes partial sums
// added in lane order, as lane_sum does. The rows go side by side, each step of every row
// next to the same step of the others: a row alone is a chain of dependent steps (each
// exponential's polynomial, the sum of the lanes, the division) that leaves the vector units
// waiting, and the other rows' steps fill them. Each row gets the same operations in the
// same order as it would alone. Inlined into each build of attend.
template <size_t Rows>
[[gnu::always_inline]] inline void softmax_rows(float* rows, size_t n, size_t width,
                                                const Lanes* lane_max) {
  const size_t blocks = width / kLanes;
  IntLanes lane;
  for (size_t l = 0; l < kLanes; ++l) lane[l] = static_cast<int32_t>(l);
  float max[Rows];
#pragma GCC unroll 8
  for (size_t r = 0; r < Rows; ++r) {
    Lanes m = lane_max[r];
    for (size_t w = kLanes / 2; w > 0; w /= 2) {
      IntLanes turn;
      for (size_t l = 0; l < kLanes; ++l) turn[l] = static_cast<int32_t>((l + w) % kLanes);
      const Lanes other = __builtin_shuffle(m, turn);
      m = other > m ? other : m;
    }
    max[r] = m[0];
  }
  Lanes acc[Rows] = {};
  for (size_t b = 0; b < blocks; ++b) {
    const auto counted = lane < static_cast<int32_t>(n - b * kLanes);
#pragma GCC unroll 8
    for (size_t r = 0; r < Rows; ++r) {
      float* at = rows + r * width + b * kLanes;
      Lanes v;
      LOAD_LANES(v, at);
      Lanes e = v - max[r];
      exp_lanes(e);
      e = counted ? e : Lanes{};
      STORE_LANES(at, e);
      acc[r] += e;
    }
  }
  float inv[Rows];
  float sum[Rows] = {};
  for (size_t l = 0; l < kLanes; ++l)
#pragma GCC unroll 8
    for (size_t r = 0; r < Rows; ++r) sum[r] += acc[r][l];
#pragma GCC unroll 8
  for (size_t r = 0; r < Rows; ++r) inv[r] = 1.0f / sum[r];
  for (size_t b = 0; b < blocks; ++b)
#pragma GCC unroll 8
    for (size_t r = 0; r < Rows; ++r) {
      float* at = rows + r * width + b * kLanes;
      Lanes v;
      LOAD_LANES(v, at);
      v *= inv[r];
      STORE_LANES(at, v);
    }
}

constexpr size_t kRows = 4;    // rows of Q (and of the scores) summed side by side
constexpr size_t kBlocks = 4;  // blocks of kLanes scores summed side by side

// Scores of kRows rows of Q against `Blocks` blocks of kLanes columns of Kᵀ (rows of
// `width`), scaled, into rows of `width`; only the first `live` rows are stored. The first
// block is block `first` of the row, of n scores in all; each stored row's lane-wise
// maximum (lane_max[r]) takes in its blocks, in the order of the row, lanes past n masked
// as softmax wants them. Inlined into each build of attend.
template <size_t Blocks>
inline void score_blocks(const float* const* qi, const float* kt, size_t width, size_t d,
                         float scale, float* out, size_t live, size_t first, size_t n,
                         Lanes* lane_max) {
  Lanes acc[kRows][Blocks] = {};
  for (size_t c = 0; c < d; ++c) {
    Lanes kc[Blocks];
#pragma GCC unroll 4
    for (size_t b = 0; b < Blocks; ++b) LOAD_LANES(kc[b], kt + c * width + b * kLanes);
#pragma GCC unroll 4
    for (size_t r = 0; r < kRows; ++r) {
      const float qc = qi[r][c];
#pragma GCC unroll 4
      for (size_t b = 0; b < Blocks; ++b) acc[r][b] += qc * kc[b];
    }
  }
  IntLanes lane;
  for (size_t l = 0; l < kLanes; ++l) lane[l] = static_cast<int32_t>(l);
  const Lanes lowest = Lanes{} - INFINITY;
  // Whole unrolled loops with the row test inside: a loop bound that is not known at build
  // time would keep the sums in memory rather than in registers.
#pragma GCC unroll 4
  for (size_t r = 0; r < kRows; ++r)
    if (r < live) {
      Lanes m = lane_max[r];
#pragma GCC unroll 4
      for (size_t b = 0; b < Blocks; ++b) {
        const Lanes scaled = acc[r][b] * scale;
        STORE_LANES(out + r * width + b * kLanes, scaled);
        const Lanes counted =
            lane < static_cast<int32_t>(n - (first + b) * kLanes) ? scaled : lowest;
        m = counted > m ? counted : m;
      }
      lane_max[r] = m;
    }
}

// The context of `Rows` rows of scores (s[r], softmax done) over n rows of V (rows of d),
// columns c0 to c0 + 2·kLanes, into rows of ld_out; only the first `live` rows are stored.
// Eight rows give sixteen independent sums, and each pair of vectors of V loaded serves
// them all. Inlined into each build of attend.
template <size_t Rows>
inline void context_columns(const float* const* s, const float* vc, size_t n, size_t d, size_t c0,
                            float* out, size_t ld_out, size_t live) {
  Lanes acc[Rows][2] = {};
  for (size_t j = 0; j < n; ++j) {
    Lanes v0, v1;
    LOAD_LANES(v0, vc + j * d + c0);
    LOAD_LANES(v1, vc + j * d + c0 + kLanes);
#pragma GCC unroll 8
    for (size_t r = 0; r < Rows; ++r) {
      const float p = s[r][j];
      acc[r][0] += p * v0;
      acc[r][1] += p * v1;
    }
  }
#pragma GCC unroll 8
  for (size_t r = 0; r < Rows; ++r)
    if (r < live) {
      STORE_LANES(out + r * ld_out + c0, acc[r][0]);
      STORE_LANES(out + r * ld_out + c0 + kLanes, acc[r][1]);
    }
}

// Asks for the lines of a row of d values (of Q, K or V, or a residual) ahead of their use.
// Those rows were just written by whichever threads computed them, so they come from another
// core's cache; asked for one at a time, as the loops reach them, each would stall the loop
// in turn.
inline void prefetch_row(const float* row, size_t d) {
  auto prefetch = [](const float* p) {
#if defined(__x86_64__) && defined(__GNUC__)
    // An instruction the compiler has to keep: GCC deletes a loop whose only statements
    // are __builtin_prefetch, as it does these loops over lines and rows.
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
  };
  for (size_t c = 0; c < d; c += kLanes) prefetch(row + c);
  prefetch(row + d - 1);
}
constexpr size_t kRowsAhead = 8;  // rows of K and V asked for ahead of the copies' reads

typedef float Quad __attribute__((vector_size(4 * sizeof(float))));
typedef int QuadMask __attribute__((vector_size(4 * sizeof(int))));

// Kᵀ into d rows of `width`, zero beyond n. Four tokens by four columns at a time, turned
// in registers: one value at a time, the copy costs about as much as the scores of 40
// tokens themselves. Plain 128-bit shuffles, the same at every level.
inline void transpose_keys(const float* k, size_t ld, size_t n, size_t d, float* kt, size_t width) {
  const QuadMask low = {0, 4, 1, 5}, high = {2, 6, 3, 7};
  const QuadMask first = {0, 1, 4, 5}, second = {2, 3, 6, 7};
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    for (size_t t = j + kRowsAhead; t < std::min(n, j + kRowsAhead + 4); ++t)
      prefetch_row(k + t * ld, d);
    size_t c = 0;
    for (; c + 4 <= d; c += 4) {
      Quad r0, r1, r2, r3;
      std::memcpy(&r0, k + j * ld + c, sizeof(Quad));
      std::memcpy(&r1, k + (j + 1) * ld + c, sizeof(Quad));
      std::memcpy(&r2, k + (j + 2) * ld + c, sizeof(Quad));
      std::memcpy(&r3, k + (j + 3) * ld + c, sizeof(Quad));
      const Quad t0 = __builtin_shuffle(r0, r1, low), t1 = __builtin_shuffle(r0, r1, high);
      const Quad t2 = __builtin_shuffle(r2, r3, low), t3 = __builtin_shuffle(r2, r3, high);
      const Quad c0 = __builtin_shuffle(t0, t2, first), c1 = __builtin_shuffle(t0, t2, second);
      const Quad c2 = __builtin_shuffle(t1, t3, first), c3 = __builtin_shuffle(t1, t3, second);
      std::memcpy(kt + c * width + j, &c0, sizeof(Quad));
      std::memcpy(kt + (c + 1) * width + j, &c1, sizeof(Quad));
      std::memcpy(kt + (c + 2) * width + j, &c2, sizeof(Quad));
      std::memcpy(kt + (c + 3) * width + j, &c3, sizeof(Quad));
    }
    for (; c < d; ++c)
      for (size_t t = j; t < j + 4; ++t) kt[c * width + t] = k[t * ld + c];
  }
  for (size_t c = 0; c < d; ++c) {
    for (size_t t = j; t < n; ++t) kt[c * width + t] = k[t * ld + c];
    for (size_t t = n; t < width; ++t) kt[c * width + t] = 0.0f;
  }
}

VECTOR_CLONES void attend(const float* q, const float* k, const float* v, size_t ld, size_t n,
                          size_t d, float scale, float* scratch, float* out, size_t ld_out) {
  const size_t width = padded(n), blocks = width / kLanes;
  float* scores = scratch;                   // kGroupRows rows of `width`
  float* kt = scratch + kGroupRows * width;  // Kᵀ, d rows of `width`, zero beyond n
  for (size_t i = 0; i < std::min(n, std::max(kGroupRows, kRowsAhead)); ++i) {
    if (i < kRowsAhead) prefetch_row(k + i * ld, d), prefetch_row(v + i * ld, d);
    if (i < kGroupRows) prefetch_row(q + i * ld, d);
  }
  transpose_keys(k, ld, n, d, kt, width);
  float* vc = kt + d * width;  // V, n rows of d
  for (size_t j = 0; j < n; ++j) {
    if (j + kRowsAhead < n) prefetch_row(v + (j + kRowsAhead) * ld, d);
    std::memcpy(vc + j * d, v + j * ld, d * sizeof(float));
  }
  const Lanes lowest = Lanes{} - INFINITY;
  for (size_t i0 = 0; i0 < n; i0 += kGroupRows) {
    const size_t group = std::min(kGroupRows, n - i0);
    // The next group's rows of Q, to be there when its scores start.
    for (size_t i = i0 + kGroupRows; i < std::min(n, i0 + 2 * kGroupRows); ++i)
      prefetch_row(q + i * ld, d);
    Lanes lane_max[kGroupRows];
    for (size_t r = 0; r < kGroupRows; ++r) lane_max[r] = lowest;
    for (size_t g = 0; g < group; g += kRows) {
      // Rows past the end repeat the last row; their results are not stored.
      const float* qi[kRows];
      for (size_t r = 0; r < kRows; ++r) qi[r] = q + (i0 + std::min(g + r, group - 1)) * ld;
      const size_t live = std::min(kRows, group - g);
      for (size_t b0 = 0; b0 < blocks; b0 += kBlocks) {
        float* rows_out = scores + g * width + b0 * kLanes;
        const float* kt_b = kt + b0 * kLanes;
        Lanes* m = lane_max + g;
        switch (std::min(kBlocks, blocks - b0)) {
          case 1:
            score_blocks<1>(qi, kt_b, width, d, scale, rows_out, live, b0, n, m);
            break;
          case 2:
            score_blocks<2>(qi, kt_b, width, d, scale, rows_out, live, b0, n, m);
            break;
          case 3:
            score_blocks<3>(qi, kt_b, width, d, scale, rows_out, live, b0, n, m);
            break;
          default:
            score_blocks<4>(qi, kt_b, width, d, scale, rows_out, live, b0, n, m);
            break;
        }
      }
    }
    if (group == kGroupRows)
      softmax_rows<kGroupRows>(scores, n, width, lane_max);
    else
      for (size_t r = 0; r < group; ++r)
        softmax_rows<1>(scores + r * width, n, width, lane_max + r);

    const float* s[kGroupRows];
    for (size_t r = 0; r < kGroupRows; ++r) s[r] = scores + std::min(r, group - 1) * width;
    float* rows_out = out + i0 * ld_out;
    size_t c0 = 0;
    for (; c0 + 2 * kLanes <= d; c0 += 2 * kLanes) {
      if (group > kRows)
        context_columns<kGroupRows>(s, vc, n, d, c0, rows_out, ld_out, group);
      else  // a short last group: the rows past it would be work thrown away
        context_columns<kRows>(s, vc, n, d, c0, rows_out, ld_out, group);
    }
    for (size_t r = 0; r < group; ++r)
      for (size_t c = c0; c < d; ++c) {  // a head size that is not a multiple of 2 × kLanes
        float sum = 0.0f;
        for (size_t j = 0; j < n; ++j) sum += s[r][j] * vc[j * d + c];
        rows_out[r * ld_out + c] = sum;
      }
  }
}

#undef LOAD_LANES
#undef STORE_LANES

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

// Runs f(row) for every row, in chunks spread over the pool.
template <typename F>
void each_row(WorkerPool& pool, size_t rows, F f) {
  constexpr size_t kChunk = 16;
  pool.run((rows + kChunk - 1) / kChunk, [&](size_t chunk, size_t) {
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
void product(WorkerPool& pool, const PackedLinear& l, const float* x, const QuantizedRows* xq,
             size_t rows, float* y, const Epilogue& e, size_t tile_rows) {
  const size_t out = l.out;
  const TilePlan plan = plan_tiles(rows, l.panels(), pool.size(), micro_rows(l), tile_rows);
  const bool row_steps = e.norm != nullptr || e.quantize != nullptr;
  auto finish_row = [&](size_t r) {
    float* row = y + r * out;
    if (e.norm != nullptr)
      add_norm(row, e.residual + r * out, e.norm->gamma.data(), e.norm->beta.data(), out, e.eps);
    if (e.quantize != nullptr) quantize_rows(y, out, r, 1, out, e.quantize_level, *e.quantize);
  };
  pool.run(plan.count(), [&](size_t task, size_t) {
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
      for (size_t r = r0; r < r1; ++r) activate(y + r * out + c0, c1 - c0, *e.activation);
    }
    if (row_steps && plan.full_rows())
      for (size_t r = r0; r < r1; ++r) {
        // The residual rows were written by other threads; the next one is asked for while
        // this one is done, so that the sum does not wait on each of its lines.
        if (e.residual != nullptr && r + 1 < r1) prefetch_row(e.residual + (r + 1) * out, out);
        finish_row(r);
      }
  });
  if (row_steps && !plan.full_rows()) each_row(pool, rows, finish_row);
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

}  // namespace

Result<BertConfig> parse_bert_config(std::string_view json_text) {
  auto parsed = parse_json(json_text);
  if (!parsed) return fail("bad model configuration", parsed.error());
  const Json& json = *parsed;
  if (!json.is_object()) return fail("bad model configuration: not an object");
  BertConfig c;
  auto bad = [](const Error& e) { return fail("bad model configuration: " + e.message); };
  struct SizeField {
    const char* key;
    int64_t* target;
  } sizes[] = {
      {"vocab_size", &c.vocab_size},
      {"hidden_size", &c.hidden_size},
      {"num_hidden_layers", &c.num_hidden_layers},
      {"num_attention_heads", &c.num_attention_heads},
      {"intermediate_size", &c.intermediate_size},
      {"max_position_embeddings", &c.max_position_embeddings},
      {"type_vocab_size", &c.type_vocab_size},
  };
  for (const auto& field : sizes) {
    auto value = positive_field(json, field.key);
    if (!value) return bad(value.error());
    *field.target = *value;
  }
  auto act = json.find("hidden_act");
  if (act == json.end() || !act->is_string())
    return fail("bad model configuration: missing field `hidden_act`");
  c.hidden_act = act->get<std::string>();
  auto eps = json.find("layer_norm_eps");
  if (eps == json.end() || !eps->is_number() || !(eps->get<double>() >= 0))
    return fail("bad model configuration: missing field `layer_norm_eps`");
  c.layer_norm_eps = eps->get<double>();
  if (auto it = json.find("position_embedding_type"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return fail("bad model configuration: bad `position_embedding_type`");
    c.position_embedding_type = it->get<std::string>();
  }
  if (auto it = json.find("model_type"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return fail("bad model configuration: bad `model_type`");
    c.model_type = it->get<std::string>();
  }
  return c;
}

struct BertModel::Weights {
  BertConfig config;
  EncoderOptions options;
  size_t tile_rows = kDefaultTileRows;  // the most rows of a product's tile
  Activation activation = Activation::kGeluErf;
  std::vector<float> word, position, token_type;  // [rows × hidden]
  Norm embedding_norm;
  std::vector<Layer> layers;
};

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
      product(pool, l, x.data(), l.eight_bit ? &xq : nullptr, kRowsTimed, y.data(), {}, rows);
      best =
          std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
  } while (Clock::now() < end);
  auto fastest = std::min_element(pick.best_ms.begin(), pick.best_ms.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  pick.rows = w.tile_rows = fastest->first;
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

Result<BertModel> BertModel::build(const BertConfig& config, const WeightSource& source,
                                   std::string_view prefix, const EncoderOptions& options) {
  if (!cpu_supports(options.kernel_level))
    return fail("this processor does not run the " +
                std::string(kernel_level_name(options.kernel_level)) + " kernels");
  auto w = std::make_unique<Weights>();
  w->config = config;
  w->options = options;
  const int64_t hidden = config.hidden_size;
  if (config.hidden_act == "gelu")
    w->activation = Activation::kGeluErf;
  else if (config.hidden_act == "gelu_new" || config.hidden_act == "gelu_pytorch_tanh")
    w->activation = Activation::kGeluTanh;
  else if (config.hidden_act == "relu")
    w->activation = Activation::kRelu;
  else
    return fail("unsupported hidden_act `" + config.hidden_act + "`");
  if (config.position_embedding_type != "absolute")
    return fail("unsupported position_embedding_type `" + config.position_embedding_type + "`");
  if (hidden % config.num_attention_heads != 0)
    return fail("hidden_size " + std::to_string(hidden) + " is not a multiple of " +
                std::to_string(config.num_attention_heads) + " attention heads");

  Loader load(source, prefix);
  auto word = load.get("embeddings.word_embeddings.weight", {config.vocab_size, hidden});
  if (!word) return fail(word.error());
  auto position =
      load.get("embeddings.position_embeddings.weight", {config.max_position_embeddings, hidden});
  if (!position) return fail(position.error());
  auto token_type =
      load.get("embeddings.token_type_embeddings.weight", {config.type_vocab_size, hidden});
  if (!token_type) return fail(token_type.error());
  auto norm = load.norm("embeddings.LayerNorm", hidden);
  if (!norm) return fail(norm.error());
  w->word = std::move(*word);
  w->position = std::move(*position);
  w->token_type = std::move(*token_type);
  w->embedding_norm = std::move(*norm);

  for (int64_t i = 0; i < config.num_hidden_layers; ++i) {
    const std::string base = "encoder.layer." + std::to_string(i) + ".";
    Layer layer;
    std::vector<RawLinear> qkv;
    for (const char* part : {"query", "key", "value"}) {
      auto l = load.linear(base + "attention.self." + part, hidden, hidden);
      if (!l) return fail(l.error());
      qkv.push_back(std::move(*l));
    }
    auto attention_out = load.linear(base + "attention.output.dense", hidden, hidden);
    if (!attention_out) return fail(attention_out.error());
    auto attention_norm = load.norm(base + "attention.output.LayerNorm", hidden);
    if (!attention_norm) return fail(attention_norm.error());
    auto intermediate = load.linear(base + "intermediate.dense", hidden, config.intermediate_size);
    if (!intermediate) return fail(intermediate.error());
    auto output = load.linear(base + "output.dense", config.intermediate_size, hidden);
    if (!output) return fail(output.error());
    auto output_norm = load.norm(base + "output.LayerNorm", hidden);
    if (!output_norm) return fail(output_norm.error());
    layer.qkv = pack(std::move(qkv), options);
    layer.attention_out = pack({std::move(*attention_out)}, options);
    layer.attention_norm = std::move(*attention_norm);
    layer.intermediate = pack({std::move(*intermediate)}, options);
    layer.output = pack({std::move(*output)}, options);
    layer.output_norm = std::move(*output_norm);
    w->layers.push_back(std::move(layer));
  }
  return BertModel(std::move(w));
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
  ws.hidden.resize(rows * hidden);
  ws.qkv.resize(rows * 3 * hidden);
  ws.context.resize(rows * hidden);
  ws.projected.resize(rows * hidden);
  ws.intermediate.resize(rows * inter);
  ws.attention_scratch.resize(pool.size());
  const auto eps = static_cast<float>(c.layer_norm_eps);

  // Embeddings, their LayerNorm, and the first product's 8-bit input.
  if (!w.layers.empty() && w.layers.front().qkv.eight_bit) ws.hidden_q.reset(rows, hidden);
  each_row(pool, rows, [&](size_t r) {
    const size_t cell = ws.row_text[r] * input.seq + ws.row_position[r];
    const float* word = w.word.data() + input.ids[cell] * hidden;
    const float* pos = w.position.data() + ws.row_position[r] * hidden;
    const float* type = w.token_type.data() + input.type_ids[cell] * hidden;
    float* out = ws.hidden.data() + r * hidden;
    for (size_t i = 0; i < hidden; ++i) out[i] = word[i] + pos[i] + type[i];
    add_norm(out, nullptr, w.embedding_norm.gamma.data(), w.embedding_norm.beta.data(), hidden,
             eps);
    if (!w.layers.empty() && w.layers.front().qkv.eight_bit)
      quantize_rows(ws.hidden.data(), hidden, r, 1, hidden, w.layers.front().qkv.level,
                    ws.hidden_q);
  });

  const float scale = 1.0f / std::sqrt(static_cast<float>(head_dim));
  const size_t texts = input.batch;
  for (size_t li = 0; li < w.layers.size(); ++li) {
    const Layer& layer = w.layers[li];
    const PackedLinear* next_qkv = li + 1 < w.layers.size() ? &w.layers[li + 1].qkv : nullptr;
    product(pool, layer.qkv, ws.hidden.data(), input_of(layer.qkv, ws.hidden_q), rows,
            ws.qkv.data(), {}, w.tile_rows);

    // Attention, one task per text and head, over that text's own tokens; then the
    // context's 8-bit rows, when its product wants them.
    pool.run(texts * heads, [&](size_t task, size_t worker) {
      const size_t b = task / heads, h = task % heads;
      const size_t begin = ws.text_begin[b], n = ws.text_begin[b + 1] - begin;
      if (n == 0) return;
      std::vector<float>& scratch = ws.attention_scratch[worker];
      scratch.resize(attention_scratch_size(n, head_dim));
      const size_t ld = 3 * hidden;
      const float* q = ws.qkv.data() + begin * ld + h * head_dim;
      attend(q, q + hidden, q + 2 * hidden, ld, n, head_dim, scale, scratch.data(),
             ws.context.data() + begin * hidden + h * head_dim, hidden);
    });
    if (layer.attention_out.eight_bit) {
      ws.context_q.reset(rows, hidden);
      each_row(pool, rows, [&](size_t r) {
        quantize_rows(ws.context.data(), hidden, r, 1, hidden, layer.attention_out.level,
                      ws.context_q);
      });
    }

    product(pool, layer.attention_out, ws.context.data(),
            input_of(layer.attention_out, ws.context_q), rows, ws.projected.data(),
            quantized_for({.residual = ws.hidden.data(), .norm = &layer.attention_norm, .eps = eps},
                          layer.intermediate, ws.projected_q, rows),
            w.tile_rows);
    product(pool, layer.intermediate, ws.projected.data(),
            input_of(layer.intermediate, ws.projected_q), rows, ws.intermediate.data(),
            quantized_for({.activation = w.activation}, layer.output, ws.intermediate_q, rows),
            w.tile_rows);
    Epilogue last{.residual = ws.projected.data(), .norm = &layer.output_norm, .eps = eps};
    if (next_qkv != nullptr) last = quantized_for(last, *next_qkv, ws.hidden_q, rows);
    product(pool, layer.output, ws.intermediate.data(), input_of(layer.output, ws.intermediate_q),
            rows, ws.hidden.data(), last, w.tile_rows);
  }

  // Back to the padded layout, zeros where the mask is 0.
  ws.output.assign(cells * hidden, 0.0f);
  each_row(pool, rows, [&](size_t r) {
    size_t cell = ws.row_text[r] * input.seq + ws.row_position[r];
    std::memcpy(ws.output.data() + cell * hidden, ws.hidden.data() + r * hidden,
                hidden * sizeof(float));
  });
  return std::span<const float>(ws.output);
}

}  // namespace vellumark
