/**
 * @file CoverCandidateAvx512Registers.h
 * @brief The register loads of the AVX-512 cover candidate kernels, shared by their two files;
 *        included only by files compiled with the AVX-512 flags.
 *
 * Eight words a register, the last register loaded with a lane mask (lanes past the vector read
 * as zero, so they count nothing). Everything is in an anonymous namespace, so each including file
 * compiles its own copy with its own flags (see CarrySaveAdderTree.h).
 */
#ifndef KERNELS_COVER_CANDIDATE_AVX512_REGISTERS_H
#define KERNELS_COVER_CANDIDATE_AVX512_REGISTERS_H

#include <immintrin.h>

#include <cstdint>

#include "kernels/CoverCandidateKernels.h"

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

/// One register of a factor's operands; others = coveredTwice | (cover & ~capped) (VPTERNLOGQ
/// 0xF4: A | (B & ~C)); observed is zero unless kMasked.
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

/// Adds register vector's bit counts of error(0) to zeroCounts; returns false when the factor's
/// row raises nothing there, else sets gained (raised & ~data & observed, VPTERNLOGQ 0x20:
/// A & ~B & C) and lost (raised & data).
template <bool kMasked>
inline bool CountErrorOfZeroAndRaise(const CoverCandidateOperands& in, int32_t vector, __m512i& zeroCounts,
                                     __m512i& gained, __m512i& lost) {
  const Inputs x = LoadInputs<kMasked>(in, vector, LaneMask(vector, in.numWords));
  zeroCounts =
      _mm512_add_epi64(zeroCounts, _mm512_popcnt_epi64(MaskObserved<kMasked>(_mm512_xor_si512(x.others, x.data), x)));
  const __m512i raised = _mm512_andnot_si512(x.others, x.row);
  if (_mm512_test_epi64_mask(raised, raised) == 0) return false;
  gained = kMasked ? _mm512_ternarylogic_epi64(raised, x.data, x.observed, 0x20) : _mm512_andnot_si512(x.data, raised);
  lost = _mm512_and_si512(raised, x.data);
  return true;
}

}  // namespace

#endif
