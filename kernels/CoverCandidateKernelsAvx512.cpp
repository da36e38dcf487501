/**
 * @file CoverCandidateKernelsAvx512.cpp
 * @brief AVX-512 cover candidate kernels (this file alone is compiled with -mavx512f -mavx512bw
 *        -mavx512vpopcntdq).
 *
 * Three-input logic (VPTERNLOGQ, truth table over A = first, B = second, C = third operand):
 *   0xF4  A | (B & ~C)      coveredTwice | (cover & ~capped): others
 *   0x56  (A | B) ^ C       (others | row) ^ data: the top value's reconstruction against the data
 *   0x20  A & ~B & C        raised & ~data & observed: the gained bits inside observed cells
 * The all-values form keeps, for eight values u at a time, a register of eight lane counts of
 * popcount(gained & b_u) - popcount(lost & b_u) each (the field width is a template parameter, so
 * they stay in registers); the eight registers' lanes are summed together at the end of the
 * group by a tree of unpacks and block shuffles.
 */
#include "kernels/CoverCandidateKernelsAvx512.h"

// GCC 12's AVX-512 header passes a deliberately uninitialised vector as the merge source of its
// unmasked shift, and-not, unpack and shuffle intrinsics, which -Wmaybe-uninitialized and
// -Wuninitialized report in this file.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

namespace {

constexpr int32_t kWordsPerVector = 8;

inline __mmask8 LaneMask(int32_t vector, int32_t numWords) {
  const int32_t remaining = numWords - vector * kWordsPerVector;
  return remaining >= kWordsPerVector ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << remaining) - 1);
}

inline __m512i LoadLanes(const uint64_t* words, __mmask8 lanes) { return _mm512_maskz_loadu_epi64(lanes, words); }

/// Sum of the eight 64-bit lanes (through memory: GCC 12's reduction intrinsic warns).
inline int64_t SumOfLanes(__m512i lanes) {
  alignas(64) int64_t values[8];
  _mm512_store_si512(values, lanes);
  return values[0] + values[1] + values[2] + values[3] + values[4] + values[5] + values[6] + values[7];
}

struct Inputs {
  __m512i others, row, data, observed;
};

template <bool kMasked>
inline Inputs LoadInputs(const CoverCandidateOperands& in, int32_t vector, __mmask8 lanes) {
  const int32_t word = vector * kWordsPerVector;
  Inputs inputs;
  inputs.others = _mm512_ternarylogic_epi64(LoadLanes(in.coveredTwice + word, lanes), LoadLanes(in.cover + word, lanes),
                                            LoadLanes(in.capped + word, lanes), 0xF4);
  inputs.row = LoadLanes(in.row + word, lanes);
  inputs.data = LoadLanes(in.data + word, lanes);
  inputs.observed = kMasked ? LoadLanes(in.observed + word, lanes) : _mm512_setzero_si512();
  return inputs;
}

template <bool kMasked>
inline __m512i MaskObserved(__m512i x, const Inputs& inputs) {
  if constexpr (kMasked) return _mm512_and_si512(x, inputs.observed);
  return x;
}

template <bool kMasked>
void TopOnly(const CoverCandidateOperands& in, int32_t* errors) {
  const int32_t numVectors = (in.numWords + kWordsPerVector - 1) / kWordsPerVector;
  __m512i zeroCounts = _mm512_setzero_si512(), topCounts = _mm512_setzero_si512();
  for (int32_t v = 0; v < numVectors; ++v) {
    const Inputs x = LoadInputs<kMasked>(in, v, LaneMask(v, in.numWords));
    zeroCounts = _mm512_add_epi64(zeroCounts, _mm512_popcnt_epi64(MaskObserved<kMasked>(_mm512_xor_si512(x.others, x.data), x)));
    topCounts = _mm512_add_epi64(
        topCounts, _mm512_popcnt_epi64(MaskObserved<kMasked>(_mm512_ternarylogic_epi64(x.others, x.row, x.data, 0x56), x)));
  }
  errors[0] = static_cast<int32_t>(SumOfLanes(zeroCounts));
  errors[in.numValues - 1] = static_cast<int32_t>(SumOfLanes(topCounts));
}

/// out[j] = the sum of the eight lanes of counts[j], j = 0..7: three levels of pairwise adds
/// after unpacking and block shuffles, instead of eight sums through memory.
inline void SumLanesOfEight(const __m512i* counts, int64_t* out) {
  __m512i pairs[4];
  for (int32_t p = 0; p < 4; ++p) {
    // 64-bit lanes per 128-bit block: [counts[2p] partial, counts[2p+1] partial]
    pairs[p] = _mm512_add_epi64(_mm512_unpacklo_epi64(counts[2 * p], counts[2 * p + 1]),
                                _mm512_unpackhi_epi64(counts[2 * p], counts[2 * p + 1]));
  }
  // Blocks [a.0, a.2, b.0, b.2] + [a.1, a.3, b.1, b.3].
  const __m512i quads0 = _mm512_add_epi64(_mm512_shuffle_i64x2(pairs[0], pairs[1], 0x88),
                                          _mm512_shuffle_i64x2(pairs[0], pairs[1], 0xDD));
  const __m512i quads1 = _mm512_add_epi64(_mm512_shuffle_i64x2(pairs[2], pairs[3], 0x88),
                                          _mm512_shuffle_i64x2(pairs[2], pairs[3], 0xDD));
  const __m512i sums =
      _mm512_add_epi64(_mm512_shuffle_i64x2(quads0, quads1, 0x88), _mm512_shuffle_i64x2(quads0, quads1, 0xDD));
  _mm512_storeu_si512(out, sums);
}

/// Every value's change, eight values (b_u patterns) at a time so that their lane counts stay in
/// registers; the inputs are read once per group of eight.
template <bool kMasked, int32_t kFieldWidth>
void AllValues(const CoverCandidateOperands& in, int32_t* errors) {
  const int32_t numVectors = (in.numWords + kWordsPerVector - 1) / kWordsPerVector;
  constexpr uint64_t kLowest = kFieldWidth == 64 ? 1 : ~uint64_t{0} / ((uint64_t{1} << kFieldWidth) - 1);
  constexpr int32_t kGroup = kFieldWidth < 8 ? kFieldWidth : 8;
  int64_t change[kFieldWidth + 8];
  __m512i zeroCounts = _mm512_setzero_si512();
  for (int32_t first = 0; first < kFieldWidth; first += kGroup) {
    __m512i counts[8];
    for (__m512i& lanes : counts) lanes = _mm512_setzero_si512();
    for (int32_t v = 0; v < numVectors; ++v) {
      const Inputs x = LoadInputs<kMasked>(in, v, LaneMask(v, in.numWords));
      if (first == 0) {
        zeroCounts =
            _mm512_add_epi64(zeroCounts, _mm512_popcnt_epi64(MaskObserved<kMasked>(_mm512_xor_si512(x.others, x.data), x)));
      }
      const __m512i raised = _mm512_andnot_si512(x.others, x.row);
      if (_mm512_test_epi64_mask(raised, raised) == 0) continue;
      const __m512i gained = kMasked ? _mm512_ternarylogic_epi64(raised, x.data, x.observed, 0x20)
                                     : _mm512_andnot_si512(x.data, raised);
      const __m512i lost = _mm512_and_si512(raised, x.data);
      for (int32_t j = 0; j < kGroup; ++j) {
        const __m512i bit = _mm512_set1_epi64(static_cast<long long>(kLowest << (first + j)));
        counts[j] = _mm512_add_epi64(counts[j], _mm512_sub_epi64(_mm512_popcnt_epi64(_mm512_and_si512(gained, bit)),
                                                                 _mm512_popcnt_epi64(_mm512_and_si512(lost, bit))));
      }
    }
    SumLanesOfEight(counts, change + first);
  }
  int64_t error = SumOfLanes(zeroCounts);
  errors[0] = static_cast<int32_t>(error);
  for (int32_t u = 0; u < kFieldWidth; ++u) {
    error += change[u];
    errors[u + 1] = static_cast<int32_t>(error);
  }
}

template <bool kMasked>
void Dispatch(const CoverCandidateOperands& in, int32_t* errors) {
  if (in.topOnly) return TopOnly<kMasked>(in, errors);
  switch (in.numValues - 1) {
    case 1: return AllValues<kMasked, 1>(in, errors);
    case 2: return AllValues<kMasked, 2>(in, errors);
    case 4: return AllValues<kMasked, 4>(in, errors);
    case 8: return AllValues<kMasked, 8>(in, errors);
    case 16: return AllValues<kMasked, 16>(in, errors);
    case 32: return AllValues<kMasked, 32>(in, errors);
    default: return AllValues<kMasked, 64>(in, errors);
  }
}

}  // namespace

CoverCandidateKernelsAvx512::CoverCandidateKernelsAvx512(const CoverCandidateKernels* shortVectorKernels)
    : shortVectorKernels(shortVectorKernels) {}

CoverCandidateKernelsAvx512::~CoverCandidateKernelsAvx512() = default;

const char* CoverCandidateKernelsAvx512::GetName() const { return "avx512"; }

void CoverCandidateKernelsAvx512::CalculateCandidateErrors(const CoverCandidateOperands& operands, int32_t* errors) const {
  if (operands.numWords <= kMaxWordsForShortVectorKernels) {
    shortVectorKernels->CalculateCandidateErrors(operands, errors);
  } else if (operands.observed == nullptr) {
    Dispatch<false>(operands, errors);
  } else {
    Dispatch<true>(operands, errors);
  }
}
