/**
 * @file CandidateErrorKernelsAvx512.cpp
 * @brief AVX-512 kernels (this file alone is compiled with -mavx512f -mavx512bw
 *        -mavx512vpopcntdq).
 *
 * Every loop runs over registers of eight words; the words after the last whole register are
 * read with a masked load, which gives zeros in the missing lanes, so no scalar tail is needed.
 * Three-input logic (VPTERNLOGQ, truth table over A = first, B = second, C = third operand):
 *   0x56  (A | B) ^ C       candidate reconstruction against the data
 *   0x10  A & ~B & ~C       row & ~inc & ~data: bits a raise would add where data is 0 (gained)
 *   0xDF  ~(A & ~B & C)     ~(row & ~inc & data): 1 - [bit lost]
 *   0x20  A & ~B & C        row & ~inc & b_u
 *   0xE8  majority, 0x96  three-way XOR: the carry and the sum of a carry-save adder
 * The positional count is the one of CandidateErrorKernelsAvx2.cpp (see there), with blocks of
 * eight 512-bit vectors; the planes are split by value with VPOPCNTQ of plane & b_u. The notLost
 * input is zeroed in masked-off lanes, so its constant is exactly 64/w per word and value.
 *
 * Masked entry points (observed-cell mask, see CandidateErrorKernels.h): the same loops, each a
 * template instantiated with and without the mask. The fused forms AND the mask in before the
 * count; the all-values forms fold it into the gained bits only, row & ~inc & (observed & ~data)
 * (0x20 with the third operand observed & ~data), the lost bits needing no mask.
 */
#include "kernels/CandidateErrorKernelsAvx512.h"

// GCC 12's AVX-512 header passes a deliberately uninitialised vector as the merge source of its
// unmasked shift and and-not intrinsics, which -Wmaybe-uninitialized reports in this file.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/CarrySaveAdderTree.h"

namespace {

/// As in the AVX2 kernels: the positional count wins once words * values^2 reaches this and the
/// vector has at least the minimum of words (measured with kernel-benchmark, bench/README.md).
constexpr int64_t kMinWordsTimesValuesSquaredForPositionalCount = 2048;
constexpr int32_t kMinWordsForPositionalCount = 32;

constexpr int32_t kWordsPerVector = 8;

/// Vectors of at most this many words use the scalar kernels (measured with kernel-benchmark).
constexpr int32_t kMaxWordsForScalarKernels = 4;
constexpr int32_t kVectorsPerPositionalBlock = 8;
constexpr int32_t kNumUpperPlanes = 8;
constexpr int32_t kMaxBlocksBeforeEmptyingUpperPlanes = (1 << kNumUpperPlanes) - 1;

/// The words of vector `vector`: all eight, or the first ones of a shorter last vector.
inline __mmask8 LaneMask(int64_t vector, int64_t numWords) {
  int64_t remaining = numWords - vector * kWordsPerVector;
  return remaining >= kWordsPerVector ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << remaining) - 1);
}

inline __m512i LoadLanes(const uint64_t* words, __mmask8 lanes) { return _mm512_maskz_loadu_epi64(lanes, words); }

/// x & observed (the lanes' words) when masked; x itself otherwise.
template <bool kMasked>
inline __m512i MaskObserved(__m512i x, const uint64_t* observed, int64_t word, __mmask8 lanes) {
  if constexpr (kMasked) {
    return _mm512_and_si512(x, LoadLanes(observed + word, lanes));
  } else {
    (void)observed;
    (void)word;
    (void)lanes;
    return x;
  }
}


/// Sum of the eight 64-bit lanes (through memory: GCC 12's reduction intrinsic warns).
inline int64_t SumOfLanes(__m512i lanes) {
  alignas(64) int64_t values[8];
  _mm512_store_si512(values, lanes);
  return values[0] + values[1] + values[2] + values[3] + values[4] + values[5] + values[6] + values[7];
}

inline void CarrySaveAdd(__m512i& high, __m512i& low, __m512i a, __m512i b, __m512i c) {
  high = _mm512_ternarylogic_epi64(a, b, c, 0xE8);
  low = _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

inline void HalfAdd(__m512i& plane, __m512i& carry) {
  __m512i next = _mm512_and_si512(plane, carry);
  plane = _mm512_xor_si512(plane, carry);
  carry = next;
}

/// Sum of the population counts of vectorAt(0 .. numVectors-1), vectorAt given the lane mask.
template <typename VectorAt>
inline int64_t SumOfCounts(int64_t numWords, VectorAt vectorAt) {
  int64_t numVectors = (numWords + kWordsPerVector - 1) / kWordsPerVector;
  __m512i counts0 = _mm512_setzero_si512(), counts1 = _mm512_setzero_si512();
  int64_t v = 0;
  for (; v + 2 <= numVectors; v += 2) {
    counts0 = _mm512_add_epi64(counts0, _mm512_popcnt_epi64(vectorAt(v, LaneMask(v, numWords))));
    counts1 = _mm512_add_epi64(counts1, _mm512_popcnt_epi64(vectorAt(v + 1, LaneMask(v + 1, numWords))));
  }
  if (v < numVectors) counts0 = _mm512_add_epi64(counts0, _mm512_popcnt_epi64(vectorAt(v, LaneMask(v, numWords))));
  return SumOfLanes(_mm512_add_epi64(counts0, counts1));
}

/// Splits bit-planes by value: per value u a vector of eight lane counts, to which every plane
/// adds popcount(plane & b_u) shifted by its weight; VPOPCNTQ makes that four instructions per
/// value and plane. The lanes are summed once, at the end.
struct PlaneSplitter {
  int32_t firstValue;
  int32_t lastValue;
  __m512i patterns[65];  // b_u in every lane
  __m512i counts[65];    // weighted lane counts per value
};

void InitializePlaneSplitter(PlaneSplitter& splitter, int32_t fieldWidth, int32_t firstValue) {
  splitter.firstValue = firstValue;
  splitter.lastValue = fieldWidth;
  uint64_t lowestBitOfEveryField = fieldWidth == 64 ? 1 : ~uint64_t{0} / ((uint64_t{1} << fieldWidth) - 1);
  for (int32_t value = firstValue; value <= fieldWidth; ++value) {
    splitter.patterns[value] = _mm512_set1_epi64(static_cast<long long>(lowestBitOfEveryField << (value - 1)));
    splitter.counts[value] = _mm512_setzero_si512();
  }
}

/// counts[u] += popcount(plane & b_u) << weightShift, for every value u of the splitter.
inline void AddPlane(PlaneSplitter& splitter, __m512i plane, int32_t weightShift) {
  if (_mm512_test_epi64_mask(plane, plane) == 0) return;
  const __m128i shift = _mm_cvtsi32_si128(weightShift);
  for (int32_t value = splitter.firstValue; value <= splitter.lastValue; ++value) {
    __m512i counted = _mm512_popcnt_epi64(_mm512_and_si512(plane, splitter.patterns[value]));
    splitter.counts[value] = _mm512_add_epi64(splitter.counts[value], _mm512_sll_epi64(counted, shift));
  }
}

/// Candidate errors of every value from firstValue to w at once, for field widths dividing 64.
template <bool kMasked>
__attribute__((noinline)) void PositionalErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                                        const uint64_t* dataVector, const uint64_t* observed,
                                                        int32_t fieldWidth,
                                                        int32_t firstValue, int32_t errorOfIncrementalVector,
                                                        int32_t numWords, int32_t* candidateErrors) {
  PlaneSplitter splitter;
  InitializePlaneSplitter(splitter, fieldWidth, firstValue);
  auto gainedAndNotLost = [&](int64_t vector, __mmask8 lanes, __m512i& gained, __m512i& notLost) {
    int64_t word = vector * kWordsPerVector;
    __m512i row = LoadLanes(factorRow + word, lanes);
    __m512i incremental = LoadLanes(incrementalVector + word, lanes);
    __m512i data = LoadLanes(dataVector + word, lanes);
    if constexpr (kMasked) {
      __m512i observedNotData = _mm512_andnot_epi64(data, LoadLanes(observed + word, lanes));
      gained = _mm512_ternarylogic_epi64(row, incremental, observedNotData, 0x20);
    } else {
      gained = _mm512_ternarylogic_epi64(row, incremental, data, 0x10);
    }
    notLost = _mm512_maskz_ternarylogic_epi64(lanes, row, incremental, data, 0xDF);
  };

  __m512i ones = _mm512_setzero_si512(), twos = _mm512_setzero_si512();
  __m512i fours = _mm512_setzero_si512(), eights = _mm512_setzero_si512();
  __m512i upper[kNumUpperPlanes];
  for (__m512i& plane : upper) plane = _mm512_setzero_si512();
  auto addToUpper = [&](__m512i carry) {
    for (__m512i& plane : upper) HalfAdd(plane, carry);
  };
  auto emptyUpper = [&]() {
    for (int32_t p = 0; p < kNumUpperPlanes; ++p) {
      AddPlane(splitter, upper[p], 4 + p);
      upper[p] = _mm512_setzero_si512();
    }
  };

  int64_t numVectors = (numWords + kWordsPerVector - 1) / kWordsPerVector;
  int64_t numBlocks = numWords / (kWordsPerVector * kVectorsPerPositionalBlock);
  int32_t numBlocksInUpperPlanes = 0;
  const __mmask8 allLanes = 0xff;
  for (int64_t block = 0; block < numBlocks; ++block) {
    int64_t first = block * kVectorsPerPositionalBlock;
    __m512i in[2 * kVectorsPerPositionalBlock];
    for (int32_t v = 0; v < kVectorsPerPositionalBlock; ++v) gainedAndNotLost(first + v, allLanes, in[2 * v], in[2 * v + 1]);
    __m512i sixteens =
        AddSixteenInputs<__m512i, CarrySaveAdd>(ones, twos, fours, eights, [&](int32_t k) { return in[k]; });
    addToUpper(sixteens);
    if (++numBlocksInUpperPlanes == kMaxBlocksBeforeEmptyingUpperPlanes) {
      emptyUpper();
      numBlocksInUpperPlanes = 0;
    }
  }
  // At most eight vectors left (the last one perhaps partial): at most 16 inputs, each rippling
  // through all planes; the upper planes are emptied first so that they cannot overflow.
  if (numBlocks > 0) emptyUpper();
  for (int64_t v = numBlocks * kVectorsPerPositionalBlock; v < numVectors; ++v) {
    __m512i inputs[2];
    gainedAndNotLost(v, LaneMask(v, numWords), inputs[0], inputs[1]);
    for (__m512i carry : inputs) {
      HalfAdd(ones, carry);
      HalfAdd(twos, carry);
      HalfAdd(fours, carry);
      HalfAdd(eights, carry);
      addToUpper(carry);
    }
  }
  emptyUpper();
  AddPlane(splitter, eights, 3);
  AddPlane(splitter, fours, 2);
  AddPlane(splitter, twos, 1);
  AddPlane(splitter, ones, 0);

  int64_t constantPerValue = int64_t{numWords} * (64 / fieldWidth);
  int64_t error = errorOfIncrementalVector;
  for (int32_t value = firstValue; value <= fieldWidth; ++value) {
    error += SumOfLanes(splitter.counts[value]) - constantPerValue;
    candidateErrors[value] = static_cast<int32_t>(error);
  }
}

/// One pass per value, b_u from the value masks; any field width.
template <bool kMasked>
__attribute__((noinline)) void PerValueErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                                      const uint64_t* dataVector, const uint64_t* observed,
                                                      const uint64_t* valueMasks,
                                                      int32_t numValues, int32_t firstValue,
                                                      int32_t errorOfIncrementalVector, int32_t numWords,
                                                      int32_t* candidateErrors) {
  int64_t numVectors = (numWords + kWordsPerVector - 1) / kWordsPerVector;
  int64_t error = errorOfIncrementalVector;
  for (int32_t value = firstValue; value < numValues; ++value) {
    const uint64_t* mask = valueMasks + int64_t{value} * numWords;
    const uint64_t* maskBelow = mask - numWords;
    __m512i gainedCounts = _mm512_setzero_si512(), lostCounts = _mm512_setzero_si512();
    for (int64_t v = 0; v < numVectors; ++v) {
      __mmask8 lanes = LaneMask(v, numWords);
      int64_t word = v * kWordsPerVector;
      __m512i raiseBits = _mm512_andnot_epi64(LoadLanes(maskBelow + word, lanes), LoadLanes(mask + word, lanes));
      __m512i added = _mm512_ternarylogic_epi64(LoadLanes(factorRow + word, lanes),
                                                LoadLanes(incrementalVector + word, lanes), raiseBits, 0x20);
      __m512i data = LoadLanes(dataVector + word, lanes);
      __m512i gained = MaskObserved<kMasked>(_mm512_andnot_epi64(data, added), observed, word, lanes);
      gainedCounts = _mm512_add_epi64(gainedCounts, _mm512_popcnt_epi64(gained));
      lostCounts = _mm512_add_epi64(lostCounts, _mm512_popcnt_epi64(_mm512_and_si512(data, added)));
    }
    error += SumOfLanes(_mm512_sub_epi64(gainedCounts, lostCounts));
    candidateErrors[value] = static_cast<int32_t>(error);
  }
}

/// The fused form (more words than the scalar kernels take).
template <bool kMasked>
int32_t FusedCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* valueMask,
                            const uint64_t* dataVector, const uint64_t* observed, int32_t numWords) {
  return static_cast<int32_t>(SumOfCounts(numWords, [&](int64_t v, __mmask8 lanes) {
    int64_t word = v * kWordsPerVector;
    __m512i capped = _mm512_and_si512(LoadLanes(factorRow + word, lanes), LoadLanes(valueMask + word, lanes));
    return MaskObserved<kMasked>(_mm512_ternarylogic_epi64(LoadLanes(incrementalVector + word, lanes), capped,
                                                           LoadLanes(dataVector + word, lanes), 0x56),
                                 observed, word, lanes);
  }));
}

/// Every raise of one factor: top value, positional count or one pass per value.
template <bool kMasked>
void ErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* dataVector,
                    const uint64_t* observed, const uint64_t* valueMasks, int32_t numValues, int32_t currentValue,
                    int32_t errorOfIncrementalVector, int32_t numWords, int32_t* candidateErrors) {
  int32_t firstValue = currentValue + 1;
  if (firstValue >= numValues) return;
  if (firstValue == numValues - 1) {
    // Only the top value is left: its mask covers every field bit of the row.
    candidateErrors[numValues - 1] = static_cast<int32_t>(SumOfCounts(numWords, [&](int64_t v, __mmask8 lanes) {
      int64_t word = v * kWordsPerVector;
      return MaskObserved<kMasked>(
          _mm512_ternarylogic_epi64(LoadLanes(incrementalVector + word, lanes), LoadLanes(factorRow + word, lanes),
                                    LoadLanes(dataVector + word, lanes), 0x56),
          observed, word, lanes);
    }));
    return;
  }
  int32_t fieldWidth = numValues - 1;
  int32_t numValuesToEvaluate = numValues - firstValue;
  bool fieldsAlignedToWords = fieldWidth <= 64 && 64 % fieldWidth == 0;
  if (fieldsAlignedToWords && numWords >= kMinWordsForPositionalCount &&
      int64_t{numWords} * numValuesToEvaluate * numValuesToEvaluate >= kMinWordsTimesValuesSquaredForPositionalCount) {
    PositionalErrorsOfRaises<kMasked>(incrementalVector, factorRow, dataVector, observed, fieldWidth, firstValue,
                                      errorOfIncrementalVector, numWords, candidateErrors);
  } else {
    PerValueErrorsOfRaises<kMasked>(incrementalVector, factorRow, dataVector, observed, valueMasks, numValues,
                                    firstValue, errorOfIncrementalVector, numWords, candidateErrors);
  }
}

}  // namespace

CandidateErrorKernelsAvx512::CandidateErrorKernelsAvx512() = default;
CandidateErrorKernelsAvx512::~CandidateErrorKernelsAvx512() = default;

const char* CandidateErrorKernelsAvx512::GetName() const { return "avx512"; }

int32_t CandidateErrorKernelsAvx512::PopCount(const uint64_t* words, int32_t numWords) const {
  if (numWords <= kMaxWordsForScalarKernels) return shortVectorKernels.PopCount(words, numWords);
  return static_cast<int32_t>(SumOfCounts(numWords, [&](int64_t v, __mmask8 lanes) {
    return LoadLanes(words + v * kWordsPerVector, lanes);
  }));
}

int32_t CandidateErrorKernelsAvx512::CalculateCandidateError(const uint64_t* incrementalVector,
                                                             const uint64_t* factorRow, const uint64_t* valueMask,
                                                             const uint64_t* dataVector, int32_t numWords) const {
  if (numWords <= kMaxWordsForScalarKernels) {
    return shortVectorKernels.CalculateCandidateError(incrementalVector, factorRow, valueMask, dataVector, numWords);
  }
  return FusedCandidateError<false>(incrementalVector, factorRow, valueMask, dataVector, nullptr, numWords);
}

void CandidateErrorKernelsAvx512::CalculateErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                                          const uint64_t* dataVector, const uint64_t* valueMasks,
                                                          int32_t numValues, int32_t currentValue,
                                                          int32_t errorOfIncrementalVector, int32_t numWords,
                                                          int32_t* candidateErrors) const {
  if (numWords <= kMaxWordsForScalarKernels) {
    shortVectorKernels.CalculateErrorsOfRaises(incrementalVector, factorRow, dataVector, valueMasks, numValues,
                                               currentValue, errorOfIncrementalVector, numWords, candidateErrors);
    return;
  }
  ErrorsOfRaises<false>(incrementalVector, factorRow, dataVector, nullptr, valueMasks, numValues, currentValue,
                        errorOfIncrementalVector, numWords, candidateErrors);
}

int32_t CandidateErrorKernelsAvx512::CalculateMaskedCandidateError(const uint64_t* incrementalVector,
                                                                   const uint64_t* factorRow,
                                                                   const uint64_t* valueMask,
                                                                   const uint64_t* dataVector,
                                                                   const uint64_t* observed, int32_t numWords) const {
  if (numWords <= kMaxWordsForScalarKernels) {
    return shortVectorKernels.CalculateMaskedCandidateError(incrementalVector, factorRow, valueMask, dataVector,
                                                            observed, numWords);
  }
  return FusedCandidateError<true>(incrementalVector, factorRow, valueMask, dataVector, observed, numWords);
}

void CandidateErrorKernelsAvx512::CalculateMaskedErrorsOfRaises(
    const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* dataVector, const uint64_t* observed,
    const uint64_t* valueMasks, int32_t numValues, int32_t currentValue, int32_t errorOfIncrementalVector,
    int32_t numWords, int32_t* candidateErrors) const {
  if (numWords <= kMaxWordsForScalarKernels) {
    shortVectorKernels.CalculateMaskedErrorsOfRaises(incrementalVector, factorRow, dataVector, observed, valueMasks,
                                                     numValues, currentValue, errorOfIncrementalVector, numWords,
                                                     candidateErrors);
    return;
  }
  ErrorsOfRaises<true>(incrementalVector, factorRow, dataVector, observed, valueMasks, numValues, currentValue,
                       errorOfIncrementalVector, numWords, candidateErrors);
}
