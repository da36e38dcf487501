/**
 * @file LiteralCandidateEvaluator.cpp
 * @brief Four separate passes per candidate, exactly as the greedy cover's loop reads.
 */
#include "kernels/LiteralCandidateEvaluator.h"

#include <immintrin.h>

LiteralCandidateEvaluator::LiteralCandidateEvaluator() = default;
LiteralCandidateEvaluator::~LiteralCandidateEvaluator() = default;

namespace {

// Unaligned 128-bit loads and stores: raw test vectors may start anywhere; on packed rows,
// which are 16-byte aligned, they cost the same as aligned ones.
template <typename Operation>
inline void ChunkWise(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result, int32_t numWords,
                      Operation operation) {
  // Integer division leaves an odd last word out: five words give two chunks for words 0 to 3 and
  // leave word 4 to the tail step, while zero words skip both steps.
  int32_t numChunks = numWords / 2;
  for (int32_t chunk = 0; chunk < numChunks; ++chunk) {
    // The cast binds before the addition, so each chunk index advances 16 bytes, that is two
    // words.
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vector1) + chunk);
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vector2) + chunk);
    // Both inputs are loaded before this store, so result may be the very array of an input. A
    // result starting one word after an input would not work, because the store would overwrite a
    // word that the next chunk still has to read.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result) + chunk, operation(first, second));
  }
  if (numWords % 2 != 0) {
    int32_t last = numWords - 1;
    // A 128-bit load here would read one word past the end. This form takes just the last word and
    // zeroes the upper half, so the same operation serves the tail too.
    __m128i first = _mm_cvtsi64_si128(static_cast<long long>(vector1[last]));
    __m128i second = _mm_cvtsi64_si128(static_cast<long long>(vector2[last]));
    result[last] = static_cast<uint64_t>(_mm_cvtsi128_si64(operation(first, second)));
  }
}

}  // namespace

void LiteralCandidateEvaluator::BitwiseAnd(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                                           int32_t numWords) const {
  ChunkWise(vector1, vector2, result, numWords, [](__m128i a, __m128i b) { return _mm_and_si128(a, b); });
}

void LiteralCandidateEvaluator::BitwiseOr(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                                          int32_t numWords) const {
  ChunkWise(vector1, vector2, result, numWords, [](__m128i a, __m128i b) { return _mm_or_si128(a, b); });
}

void LiteralCandidateEvaluator::BitwiseXor(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                                           int32_t numWords) const {
  ChunkWise(vector1, vector2, result, numWords, [](__m128i a, __m128i b) { return _mm_xor_si128(a, b); });
}

// The sum is kept in 32 bits and a word adds at most 64, so numWords must stay below 2^25 for the
// total to fit.
int32_t LiteralCandidateEvaluator::PopCount(const uint64_t* words, int32_t numWords) const {
  int32_t popCnt = 0;
  for (int32_t i = 0; i < numWords; ++i) popCnt += static_cast<int32_t>(_mm_popcnt_u64(words[i]));
  return popCnt;
}

// Each pass reads what the pass before it wrote, so their order is fixed. Example on four bits:
// inc 0100, row 0011, mask 0001 and data 0111 give the capped row 0001, the reconstruction 0101
// and the XOR 0010, hence an error of 1. The scratch vectors are overwritten in full and need no
// clearing, but concurrent calls must not share them.
int32_t LiteralCandidateEvaluator::CalculateCandidateError(const uint64_t* incrementalVector,
                                                           const uint64_t* factorRow, const uint64_t* valueMask,
                                                           const uint64_t* dataVector, int32_t numWords,
                                                           uint64_t* cappedRow, uint64_t* candidateReconstruction,
                                                           uint64_t* xorResult) const {
  BitwiseAnd(factorRow, valueMask, cappedRow, numWords);
  BitwiseOr(incrementalVector, cappedRow, candidateReconstruction, numWords);
  BitwiseXor(candidateReconstruction, dataVector, xorResult, numWords);
  return PopCount(xorResult, numWords);
}

int32_t LiteralCandidateEvaluator::CalculateMaskedCandidateError(const uint64_t* incrementalVector,
                                                                 const uint64_t* factorRow, const uint64_t* valueMask,
                                                                 const uint64_t* dataVector, const uint64_t* observed,
                                                                 int32_t numWords, uint64_t* cappedRow,
                                                                 uint64_t* candidateReconstruction,
                                                                 uint64_t* xorResult) const {
  BitwiseAnd(factorRow, valueMask, cappedRow, numWords);
  BitwiseOr(incrementalVector, cappedRow, candidateReconstruction, numWords);
  BitwiseXor(candidateReconstruction, dataVector, xorResult, numWords);
  // Masking after the XOR drops a mismatch in an unobserved cell whatever the data holds there:
  // XOR 0110 with observed 0011 leaves 0010, a count of 1.
  BitwiseAnd(xorResult, observed, xorResult, numWords);
  return PopCount(xorResult, numWords);
}
