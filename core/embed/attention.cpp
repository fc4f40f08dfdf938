#include "core/embed/attention.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/embed/encoder_rows.h"

namespace vellumark {
namespace {

constexpr size_t kLanes = 16;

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
}  // namespace

size_t attention_scratch_size(size_t n, size_t d) {
  return (kGroupRows + d) * padded(n) + n * d;
}

namespace {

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

}  // namespace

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

}  // namespace vellumark
