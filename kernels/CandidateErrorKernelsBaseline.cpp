/**
 * @file CandidateErrorKernelsBaseline.cpp
 * @brief Fused single-pass kernels with 64-bit POPCNT, four independent counters per loop so
 *        that the population counts of neighbouring words overlap.
 *
 * The all-values kernel makes one pass per value u and adds each value's change to the running
 * error; it recomputes Q = row & ~inc (two loads and one operation per word) rather than storing
 * it, so that nothing but the counters is written. With only the top value left it evaluates
 * popcount((inc | row) ^ data) directly.
 *
 * The masked entry points run the same loops with the observed-cell mask ANDed in: before the
 * population count in the fused forms, into Q = row & ~inc in the all-values form (one template
 * per form, instantiated with and without the mask, so the unmasked loops are the plain ones).
 */
#include "kernels/CandidateErrorKernelsBaseline.h"

#include <immintrin.h>

CandidateErrorKernelsBaseline::CandidateErrorKernelsBaseline() = default;
CandidateErrorKernelsBaseline::~CandidateErrorKernelsBaseline() = default;

namespace {

inline int64_t Count(uint64_t word) { return static_cast<int64_t>(_mm_popcnt_u64(word)); }

/// observed[i] when masked, else all ones (the compiler drops the AND).
template <bool kMasked>
inline uint64_t ObservedWord(const uint64_t* observed, int32_t i) {
  if constexpr (kMasked) {
    return observed[i];
  } else {
    (void)observed;
    (void)i;
    return ~uint64_t{0};
  }
}

template <bool kMasked>
int32_t FusedCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* valueMask,
                            const uint64_t* dataVector, const uint64_t* observed, int32_t numWords) {
  auto candidateWord = [&](int32_t i) {
    return ((incrementalVector[i] | (factorRow[i] & valueMask[i])) ^ dataVector[i]) & ObservedWord<kMasked>(observed, i);
  };
  int64_t counts[4] = {0, 0, 0, 0};
  int32_t i = 0;
  for (; i + 4 <= numWords; i += 4) {
    counts[0] += Count(candidateWord(i));
    counts[1] += Count(candidateWord(i + 1));
    counts[2] += Count(candidateWord(i + 2));
    counts[3] += Count(candidateWord(i + 3));
  }
  for (; i < numWords; ++i) counts[0] += Count(candidateWord(i));
  return static_cast<int32_t>(counts[0] + counts[1] + counts[2] + counts[3]);
}

template <bool kMasked>
void ErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* dataVector,
                    const uint64_t* observed, const uint64_t* valueMasks, int32_t numValues, int32_t currentValue,
                    int32_t errorOfIncrementalVector, int32_t numWords, int32_t* candidateErrors) {
  if (currentValue + 2 == numValues) {
    // Only the top value is left: its mask covers every field bit of the row.
    auto topWord = [&](int32_t i) {
      return ((incrementalVector[i] | factorRow[i]) ^ dataVector[i]) & ObservedWord<kMasked>(observed, i);
    };
    int64_t counts[2] = {0, 0};
    int32_t i = 0;
    for (; i + 2 <= numWords; i += 2) {
      counts[0] += Count(topWord(i));
      counts[1] += Count(topWord(i + 1));
    }
    if (i < numWords) counts[0] += Count(topWord(i));
    candidateErrors[numValues - 1] = static_cast<int32_t>(counts[0] + counts[1]);
    return;
  }
  int32_t error = errorOfIncrementalVector;
  for (int32_t value = currentValue + 1; value < numValues; ++value) {
    const uint64_t* mask = valueMasks + static_cast<int64_t>(value) * numWords;
    const uint64_t* maskBelow = mask - numWords;
    // Data is 0 in missing cells, so only the gained bits need the observed mask.
    auto addedWord = [&](int32_t i) {
      return factorRow[i] & ~incrementalVector[i] & mask[i] & ~maskBelow[i] & ObservedWord<kMasked>(observed, i);
    };
    int64_t gained[2] = {0, 0};  // added bits where data is 0: +1 each
    int64_t lost[2] = {0, 0};    // added bits where data is 1: -1 each
    int32_t i = 0;
    for (; i + 2 <= numWords; i += 2) {
      for (int32_t lane = 0; lane < 2; ++lane) {
        uint64_t added = addedWord(i + lane);
        gained[lane] += Count(added & ~dataVector[i + lane]);
        lost[lane] += Count(added & dataVector[i + lane]);
      }
    }
    for (; i < numWords; ++i) {
      uint64_t added = addedWord(i);
      gained[0] += Count(added & ~dataVector[i]);
      lost[0] += Count(added & dataVector[i]);
    }
    error += static_cast<int32_t>(gained[0] + gained[1] - lost[0] - lost[1]);
    candidateErrors[value] = error;
  }
}

}  // namespace

const char* CandidateErrorKernelsBaseline::GetName() const { return "baseline"; }

int32_t CandidateErrorKernelsBaseline::PopCount(const uint64_t* words, int32_t numWords) const {
  int64_t counts[4] = {0, 0, 0, 0};
  int32_t i = 0;
  for (; i + 4 <= numWords; i += 4) {
    counts[0] += Count(words[i]);
    counts[1] += Count(words[i + 1]);
    counts[2] += Count(words[i + 2]);
    counts[3] += Count(words[i + 3]);
  }
  for (; i < numWords; ++i) counts[0] += Count(words[i]);
  return static_cast<int32_t>(counts[0] + counts[1] + counts[2] + counts[3]);
}

int32_t CandidateErrorKernelsBaseline::CalculateCandidateError(const uint64_t* incrementalVector,
                                                               const uint64_t* factorRow, const uint64_t* valueMask,
                                                               const uint64_t* dataVector, int32_t numWords) const {
  return FusedCandidateError<false>(incrementalVector, factorRow, valueMask, dataVector, nullptr, numWords);
}

void CandidateErrorKernelsBaseline::CalculateErrorsOfRaises(const uint64_t* incrementalVector,
                                                            const uint64_t* factorRow, const uint64_t* dataVector,
                                                            const uint64_t* valueMasks, int32_t numValues,
                                                            int32_t currentValue, int32_t errorOfIncrementalVector,
                                                            int32_t numWords, int32_t* candidateErrors) const {
  ErrorsOfRaises<false>(incrementalVector, factorRow, dataVector, nullptr, valueMasks, numValues, currentValue,
                        errorOfIncrementalVector, numWords, candidateErrors);
}

int32_t CandidateErrorKernelsBaseline::CalculateMaskedCandidateError(const uint64_t* incrementalVector,
                                                                     const uint64_t* factorRow,
                                                                     const uint64_t* valueMask,
                                                                     const uint64_t* dataVector,
                                                                     const uint64_t* observed, int32_t numWords) const {
  return FusedCandidateError<true>(incrementalVector, factorRow, valueMask, dataVector, observed, numWords);
}

void CandidateErrorKernelsBaseline::CalculateMaskedErrorsOfRaises(
    const uint64_t* incrementalVector, const uint64_t* factorRow, const uint64_t* dataVector, const uint64_t* observed,
    const uint64_t* valueMasks, int32_t numValues, int32_t currentValue, int32_t errorOfIncrementalVector,
    int32_t numWords, int32_t* candidateErrors) const {
  ErrorsOfRaises<true>(incrementalVector, factorRow, dataVector, observed, valueMasks, numValues, currentValue,
                       errorOfIncrementalVector, numWords, candidateErrors);
}
