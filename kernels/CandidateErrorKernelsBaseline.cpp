/**
 * @file CandidateErrorKernelsBaseline.cpp
 * @brief Fused single-pass kernels with 64-bit POPCNT, four independent counters per loop so
 *        that the population counts of neighbouring words overlap.
 *
 * The all-values kernel makes one pass per value u and adds each value's change to the running
 * error; it recomputes Q = row & ~inc (two loads and one operation per word) rather than storing
 * it, so that nothing but the counters is written. With only the top value left it evaluates
 * popcount((inc | row) ^ data) directly.
 */
#include "kernels/CandidateErrorKernelsBaseline.h"

#include <immintrin.h>

CandidateErrorKernelsBaseline::CandidateErrorKernelsBaseline() = default;
CandidateErrorKernelsBaseline::~CandidateErrorKernelsBaseline() = default;

namespace {

inline int64_t Count(uint64_t word) { return static_cast<int64_t>(_mm_popcnt_u64(word)); }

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
  auto candidateWord = [&](int32_t i) {
    return (incrementalVector[i] | (factorRow[i] & valueMask[i])) ^ dataVector[i];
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

void CandidateErrorKernelsBaseline::CalculateErrorsOfRaises(const uint64_t* incrementalVector,
                                                            const uint64_t* factorRow, const uint64_t* dataVector,
                                                            const uint64_t* valueMasks, int32_t numValues,
                                                            int32_t currentValue, int32_t errorOfIncrementalVector,
                                                            int32_t numWords, int32_t* candidateErrors) const {
  if (currentValue + 2 == numValues) {
    // Only the top value is left: its mask covers every field bit of the row.
    int64_t counts[2] = {0, 0};
    int32_t i = 0;
    for (; i + 2 <= numWords; i += 2) {
      counts[0] += Count((incrementalVector[i] | factorRow[i]) ^ dataVector[i]);
      counts[1] += Count((incrementalVector[i + 1] | factorRow[i + 1]) ^ dataVector[i + 1]);
    }
    if (i < numWords) counts[0] += Count((incrementalVector[i] | factorRow[i]) ^ dataVector[i]);
    candidateErrors[numValues - 1] = static_cast<int32_t>(counts[0] + counts[1]);
    return;
  }
  int32_t error = errorOfIncrementalVector;
  for (int32_t value = currentValue + 1; value < numValues; ++value) {
    const uint64_t* mask = valueMasks + static_cast<int64_t>(value) * numWords;
    const uint64_t* maskBelow = mask - numWords;
    int64_t gained[2] = {0, 0};  // added bits where data is 0: +1 each
    int64_t lost[2] = {0, 0};    // added bits where data is 1: -1 each
    int32_t i = 0;
    for (; i + 2 <= numWords; i += 2) {
      for (int32_t lane = 0; lane < 2; ++lane) {
        uint64_t added = factorRow[i + lane] & ~incrementalVector[i + lane] & mask[i + lane] & ~maskBelow[i + lane];
        gained[lane] += Count(added & ~dataVector[i + lane]);
        lost[lane] += Count(added & dataVector[i + lane]);
      }
    }
    for (; i < numWords; ++i) {
      uint64_t added = factorRow[i] & ~incrementalVector[i] & mask[i] & ~maskBelow[i];
      gained[0] += Count(added & ~dataVector[i]);
      lost[0] += Count(added & dataVector[i]);
    }
    error += static_cast<int32_t>(gained[0] + gained[1] - lost[0] - lost[1]);
    candidateErrors[value] = error;
  }
}
