#include "core/embed/attention.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/embed/encoder_rows.h"
#include "core/embed/vectors.h"

namespace vellumark {
namespace {

// One head of self-attention over n tokens: context = softmax(Q·Kᵀ · scale) · V, where row
// i of Q, K, V starts at q + i·ld (k, v likewise) and has d values, and row i of the result
// goes to out + i·ld_out. The products are small (d is 32 in MiniLM), so plain loops beat
// a general product with its packing. Each output is one sum in input order, but several
// rows and several vectors of outputs are summed side by side: independent sums keep the
// vector units busy where one sum would wait for its previous step. How many go side by
// side is fixed per build, by the registers it has (Blocking): a block that does not fit
// in them is a block of loads and stores to the stack. V is read once for every group of
// rows, so it is first copied out of the rows of Q, K and V: in place its rows lie a whole
// stride apart and, past a hundred or so tokens, fall into too few cache sets to stay in
// the core's first-level cache. Only one group's rows of scores are kept: they are done
// with once that group's context is out, and a buffer of every row's scores would push Kᵀ
// and V out of that cache.
//
// The softmax sums each row in kLanes partial sums (lane l: the values at l, l + kLanes,
// ...) added in lane order; this, the order of the products' sums and the operations of
// the exponential are the same in every build, so every build gives the same bits.
constexpr size_t kLanes = 16;
constexpr size_t kMostGroupRows = 8;  // the most rows of scores any build keeps at once

size_t padded(size_t n) {
  return (n + kLanes - 1) / kLanes * kLanes;
}

}  // namespace

size_t attention_scratch_size(size_t n, size_t d) {
  return (kMostGroupRows + d) * padded(n) + n * d;
}

namespace {

// The blocks of one build. W floats to a register; the scores of score_rows rows of Q by
// score_vectors registers of columns are summed side by side (with the loads of Kᵀ and a
// broadcast of Q, they must fit in the registers); softmax_rows rows of scores go through
// the exponential side by side; the context of context_rows rows by context_vectors
// registers of columns is summed side by side. group_rows rows of scores are kept at once:
// a multiple of score_rows and of softmax_rows, at most kMostGroupRows.
struct Blocking {
  size_t W, score_rows, score_vectors, group_rows, softmax_rows, context_rows, context_vectors;
};
// AVX-512: 32 registers of 16 floats.
constexpr Blocking kAvx512Blocks{16, 4, 4, 8, 8, 8, 2};
// AVX2: 16 registers of 8. Scores 6 × 2 (12 sums, 2 loads, 1 broadcast); the softmax's
// exponential holds about four vectors a row; context 6 × 2.
constexpr Blocking kAvx2Blocks{8, 6, 2, 6, 2, 6, 2};
// The baseline: 16 registers of 4.
constexpr Blocking kBaselineBlocks{4, 6, 2, 6, 1, 6, 2};

// Unaligned loads and stores of vectors, by reference: a vector passed by value to a
// function built for the baseline would change the calling convention.
#define LOAD_VECTOR(dst, p) std::memcpy(&(dst), (p), sizeof(dst))
#define STORE_VECTOR(p, src) std::memcpy((p), &(src), sizeof(src))

// e^x on every lane, in place, for x <= 0 (softmax arguments): 2^k · e^r with
// |r| <= ln2/2 and a degree-7 polynomial for e^r; within one unit in the last place.
// Arguments below -87 give e^-87. By reference, like the loads and stores above.
template <size_t W>
[[gnu::always_inline]] inline void exp_lanes(typename Vectors<W>::F& x) {
  using F = typename Vectors<W>::F;
  using I = typename Vectors<W>::I;
  x = x < -87.0f ? F{} - 87.0f : x;
  // Round x/ln2 to the nearest integer by adding and removing 1.5 × 2^23.
  const F k = (x * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
  const F r = (x - k * 0.693359375f) - k * -2.12194440e-4f;
  F p = F{} + 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r * r + r + 1.0f;
  const I bits = (__builtin_convertvector(k, I) + 127) << 23;
  F scale;
  std::memcpy(&scale, &bits, sizeof(F));
  x = p * scale;
}

// The greatest lane of v. Exact whatever the order, so the lanes meet in a tree.
template <size_t W>
[[gnu::always_inline]] inline float greatest_lane(typename Vectors<W>::F m) {
  using I = typename Vectors<W>::I;
  for (size_t w = W / 2; w > 0; w /= 2) {
    I turn;
    for (size_t l = 0; l < W; ++l) turn[l] = static_cast<int32_t>((l + w) % W);
    const typename Vectors<W>::F other = __builtin_shuffle(m, turn);
    m = other > m ? other : m;
  }
  return m[0];
}

// Softmax of `Rows` rows of attention scores (row r at rows + r·width), in place, given
// each row's lane-wise maximum (lane_max[r]), which score_block gathers as it stores the
// scores, so that the rows are not read once more just for it. A row has room for `width`
// (a multiple of kLanes) values, of which the first n count; the room past n is masked
// (minus infinity for the maximum, zero after). The sum runs in kLanes partial sums added
// in lane order: kLanes / W registers of them a row, register i taking the vectors i,
// i + kLanes / W, ... of the row. The rows go side by side, each step of every row next to
// the same step of the others: a row alone is a chain of dependent steps (each
// exponential's polynomial, the sum of the lanes, the division) that leaves the vector
// units waiting, and the other rows' steps fill them. Each row gets the same operations in
// the same order as it would alone.
template <size_t W, size_t Rows>
[[gnu::always_inline]] inline void softmax_rows(float* rows, size_t n, size_t width,
                                                const typename Vectors<W>::F* lane_max) {
  using F = typename Vectors<W>::F;
  constexpr size_t kParts = kLanes / W;
  const auto lane = lane_numbers<W>();
  float max[Rows];
#pragma GCC unroll 8
  for (size_t r = 0; r < Rows; ++r) max[r] = greatest_lane<W>(lane_max[r]);
  F acc[Rows][kParts] = {};
  for (size_t b = 0; b < width; b += kLanes)
#pragma GCC unroll 4
    for (size_t part = 0; part < kParts; ++part) {
      const auto counted = lane < static_cast<int32_t>(n - b - part * W);
#pragma GCC unroll 8
      for (size_t r = 0; r < Rows; ++r) {
        float* at = rows + r * width + b + part * W;
        F v;
        LOAD_VECTOR(v, at);
        F e = v - max[r];
        exp_lanes<W>(e);
        e = counted ? e : F{};
        STORE_VECTOR(at, e);
        acc[r][part] += e;
      }
    }
  float inv[Rows];
  float sum[Rows] = {};
  for (size_t l = 0; l < kLanes; ++l)
#pragma GCC unroll 8
    for (size_t r = 0; r < Rows; ++r) sum[r] += acc[r][l / W][l % W];
#pragma GCC unroll 8
  for (size_t r = 0; r < Rows; ++r) inv[r] = 1.0f / sum[r];
  for (size_t b = 0; b < width; b += W)
#pragma GCC unroll 8
    for (size_t r = 0; r < Rows; ++r) {
      float* at = rows + r * width + b;
      F v;
      LOAD_VECTOR(v, at);
      v *= inv[r];
      STORE_VECTOR(at, v);
    }
}

// Scores of B.score_rows rows of Q against `Vecs` vectors of columns of Kᵀ (rows of
// `width`), scaled, into rows of `width`; only the first `live` rows are stored. The first
// column is `first` of a row of n scores; each stored row's lane-wise maximum (lane_max[r])
// takes in its columns, those past n masked as softmax wants them.
template <Blocking B, size_t Vecs>
[[gnu::always_inline]] inline void score_block(const float* const* qi, const float* kt,
                                               size_t width, size_t d, float scale, float* out,
                                               size_t live, size_t first, size_t n,
                                               typename Vectors<B.W>::F* lane_max) {
  using F = typename Vectors<B.W>::F;
  F acc[B.score_rows][Vecs] = {};
  for (size_t c = 0; c < d; ++c) {
    F kc[Vecs];
#pragma GCC unroll 4
    for (size_t b = 0; b < Vecs; ++b) LOAD_VECTOR(kc[b], kt + c * width + b * B.W);
#pragma GCC unroll 8
    for (size_t r = 0; r < B.score_rows; ++r) {
      const float qc = qi[r][c];
#pragma GCC unroll 4
      for (size_t b = 0; b < Vecs; ++b) acc[r][b] += qc * kc[b];
    }
  }
  const auto lane = lane_numbers<B.W>();
  const F lowest = F{} - INFINITY;
  // Whole unrolled loops with the row test inside: a loop bound that is not known at build
  // time would keep the sums in memory rather than in registers.
#pragma GCC unroll 8
  for (size_t r = 0; r < B.score_rows; ++r)
    if (r < live) {
      F m = lane_max[r];
#pragma GCC unroll 4
      for (size_t b = 0; b < Vecs; ++b) {
        const F scaled = acc[r][b] * scale;
        STORE_VECTOR(out + r * width + b * B.W, scaled);
        const F counted = lane < static_cast<int32_t>(n - first - b * B.W) ? scaled : lowest;
        m = counted > m ? counted : m;
      }
      lane_max[r] = m;
    }
}

// The context of `Rows` rows of scores (s[r], softmax done) over n rows of V (rows of d),
// the B.context_vectors registers of columns from c0, into rows of ld_out; only the first
// `live` rows are stored. Each vector of V loaded serves every row.
template <Blocking B, size_t Rows>
[[gnu::always_inline]] inline void context_block(const float* const* s, const float* vc, size_t n,
                                                 size_t d, size_t c0, float* out, size_t ld_out,
                                                 size_t live) {
  using F = typename Vectors<B.W>::F;
  constexpr size_t kVecs = B.context_vectors;
  F acc[Rows][kVecs] = {};
  for (size_t j = 0; j < n; ++j) {
    F v[kVecs];
#pragma GCC unroll 4
    for (size_t b = 0; b < kVecs; ++b) LOAD_VECTOR(v[b], vc + j * d + c0 + b * B.W);
#pragma GCC unroll 8
    for (size_t r = 0; r < Rows; ++r) {
      const float p = s[r][j];
#pragma GCC unroll 4
      for (size_t b = 0; b < kVecs; ++b) acc[r][b] += p * v[b];
    }
  }
#pragma GCC unroll 8
  for (size_t r = 0; r < Rows; ++r)
    if (r < live)
#pragma GCC unroll 4
      for (size_t b = 0; b < kVecs; ++b) STORE_VECTOR(out + r * ld_out + c0 + b * B.W, acc[r][b]);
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

// The scores of one group's rows (of Q from q0), scaled, into rows of `width`, with each
// row's lane-wise maximum.
template <Blocking B, size_t... Vecs>
[[gnu::always_inline]] inline void group_scores(const float* q0, size_t ld, size_t group,
                                                const float* kt, size_t width, size_t n, size_t d,
                                                float scale, float* scores,
                                                typename Vectors<B.W>::F* lane_max) {
  constexpr size_t kStep = B.score_vectors * B.W;
  for (size_t g = 0; g < group; g += B.score_rows) {
    // Rows past the end repeat the last row; their results are not stored.
    const float* qi[B.score_rows];
    for (size_t r = 0; r < B.score_rows; ++r) qi[r] = q0 + std::min(g + r, group - 1) * ld;
    const size_t live = std::min(B.score_rows, group - g);
    typename Vectors<B.W>::F* m = lane_max + g;
    size_t c = 0;
    for (; c + kStep <= width; c += kStep)
      score_block<B, B.score_vectors>(qi, kt + c, width, d, scale, scores + g * width + c, live, c,
                                      n, m);
    // The row's last columns, fewer than a whole block (width is a multiple of kLanes).
    if constexpr (kStep > kLanes) {
      const size_t left = (width - c) / B.W;
      auto tail = [&]<size_t V>() {
        score_block<B, V>(qi, kt + c, width, d, scale, scores + g * width + c, live, c, n, m);
      };
      if (left == 1) tail.template operator()<1>();
      if (left == 2) tail.template operator()<2>();
      if (left == 3) tail.template operator()<3>();
    }
  }
}

template <Blocking B>
[[gnu::always_inline]] inline void attend_with(const float* q, const float* k, const float* v,
                                               size_t ld, size_t n, size_t d, float scale,
                                               float* scratch, float* out, size_t ld_out) {
  static_assert(B.group_rows <= kMostGroupRows && B.group_rows % B.score_rows == 0 &&
                B.group_rows % B.softmax_rows == 0 && kLanes % B.W == 0);
  using F = typename Vectors<B.W>::F;
  constexpr size_t kGroup = B.group_rows;
  const size_t width = padded(n);
  float* scores = scratch;                       // kGroup rows of `width`
  float* kt = scratch + kMostGroupRows * width;  // Kᵀ, d rows of `width`, zero beyond n
  for (size_t i = 0; i < std::min(n, std::max(kGroup, kRowsAhead)); ++i) {
    if (i < kRowsAhead) prefetch_row(k + i * ld, d), prefetch_row(v + i * ld, d);
    if (i < kGroup) prefetch_row(q + i * ld, d);
  }
  transpose_keys(k, ld, n, d, kt, width);
  float* vc = kt + d * width;  // V, n rows of d
  for (size_t j = 0; j < n; ++j) {
    if (j + kRowsAhead < n) prefetch_row(v + (j + kRowsAhead) * ld, d);
    std::memcpy(vc + j * d, v + j * ld, d * sizeof(float));
  }
  const F lowest = F{} - INFINITY;
  for (size_t i0 = 0; i0 < n; i0 += kGroup) {
    const size_t group = std::min(kGroup, n - i0);
    // The next group's rows of Q, to be there when its scores start.
    for (size_t i = i0 + kGroup; i < std::min(n, i0 + 2 * kGroup); ++i) prefetch_row(q + i * ld, d);
    F lane_max[kGroup];
    for (size_t r = 0; r < kGroup; ++r) lane_max[r] = lowest;
    group_scores<B>(q + i0 * ld, ld, group, kt, width, n, d, scale, scores, lane_max);
    size_t r = 0;
    for (; r + B.softmax_rows <= group; r += B.softmax_rows)
      softmax_rows<B.W, B.softmax_rows>(scores + r * width, n, width, lane_max + r);
    for (; r < group; ++r) softmax_rows<B.W, 1>(scores + r * width, n, width, lane_max + r);

    const float* s[kGroup];
    for (size_t i = 0; i < kGroup; ++i) s[i] = scores + std::min(i, group - 1) * width;
    float* rows_out = out + i0 * ld_out;
    constexpr size_t kColumns = B.context_vectors * B.W;
    size_t c0 = 0;
    for (; c0 + kColumns <= d; c0 += kColumns) {
      if (group > kGroup / 2)
        context_block<B, kGroup>(s, vc, n, d, c0, rows_out, ld_out, group);
      else  // a short last group: the rows past it would be work thrown away
        context_block<B, kGroup / 2>(s, vc, n, d, c0, rows_out, ld_out, group);
    }
    for (size_t i = 0; i < group; ++i)
      for (size_t c = c0; c < d; ++c) {  // a head size that is not a multiple of kColumns
        float sum = 0.0f;
        for (size_t j = 0; j < n; ++j) sum += s[i][j] * vc[j * d + c];
        rows_out[i * ld_out + c] = sum;
      }
  }
}

#undef LOAD_VECTOR
#undef STORE_VECTOR

#if VECTOR_BUILDS
VECTOR_TARGET_AVX512 void attend_avx512(const float* q, const float* k, const float* v, size_t ld,
                                        size_t n, size_t d, float scale, float* scratch, float* out,
                                        size_t ld_out) {
  attend_with<kAvx512Blocks>(q, k, v, ld, n, d, scale, scratch, out, ld_out);
}
VECTOR_TARGET_AVX2 void attend_avx2(const float* q, const float* k, const float* v, size_t ld,
                                    size_t n, size_t d, float scale, float* scratch, float* out,
                                    size_t ld_out) {
  attend_with<kAvx2Blocks>(q, k, v, ld, n, d, scale, scratch, out, ld_out);
}
#endif
void attend_baseline(const float* q, const float* k, const float* v, size_t ld, size_t n, size_t d,
                     float scale, float* scratch, float* out, size_t ld_out) {
  attend_with<kBaselineBlocks>(q, k, v, ld, n, d, scale, scratch, out, ld_out);
}

}  // namespace

void attend(VectorBuild build, const float* q, const float* k, const float* v, size_t ld, size_t n,
            size_t d, float scale, float* scratch, float* out, size_t ld_out) {
  switch (build) {
#if VECTOR_BUILDS
    case VectorBuild::kAvx512:
      return attend_avx512(q, k, v, ld, n, d, scale, scratch, out, ld_out);
    case VectorBuild::kAvx2:
      return attend_avx2(q, k, v, ld, n, d, scale, scratch, out, ld_out);
#endif
    default:
      return attend_baseline(q, k, v, ld, n, d, scale, scratch, out, ld_out);
  }
}

}  // namespace vellumark
