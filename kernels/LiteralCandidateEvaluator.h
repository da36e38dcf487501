/**
 * @file LiteralCandidateEvaluator.h
 * @brief The reference twin of the candidate kernels: the four-pass loop of the greedy cover
 *        written out literally (AND, OR and XOR into scratch vectors, then a word-wise
 *        population count).
 *
 * Every fast kernel in CandidateErrorKernels is tested against this class and benchmarked
 * against it. The bitwise passes run over 128-bit chunks with 128-bit loads and stores, as the
 * whole-vector kernels of the packed storage do; an odd last word (only raw test vectors have
 * one, packed vectors have an even word count) is handled word by word. Scratch vectors are the
 * caller's, allocated once, as in the greedy cover.
 */
#ifndef KERNELS_LITERAL_CANDIDATE_EVALUATOR_H
#define KERNELS_LITERAL_CANDIDATE_EVALUATOR_H

#include <cstdint>

class LiteralCandidateEvaluator {
 public:
  LiteralCandidateEvaluator();
  virtual ~LiteralCandidateEvaluator();

  /// Word-wise population count of numWords words.
  int32_t PopCount(const uint64_t* words, int32_t numWords) const;

  /// popcount((inc | (row & mask)) ^ data), through the three scratch vectors of numWords words:
  /// cappedRow = row & mask, candidateReconstruction = inc | cappedRow, xorResult = that ^ data.
  int32_t CalculateCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                  const uint64_t* valueMask, const uint64_t* dataVector, int32_t numWords,
                                  uint64_t* cappedRow, uint64_t* candidateReconstruction,
                                  uint64_t* xorResult) const;

  /// The same over the observed cells only: then xorResult &= observed (in place) before the count.
  int32_t CalculateMaskedCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                        const uint64_t* valueMask, const uint64_t* dataVector,
                                        const uint64_t* observed, int32_t numWords, uint64_t* cappedRow,
                                        uint64_t* candidateReconstruction, uint64_t* xorResult) const;

  /// result = vector1 op vector2, 128-bit chunk by chunk; result may alias an input.
  void BitwiseAnd(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result, int32_t numWords) const;
  void BitwiseOr(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result, int32_t numWords) const;
  void BitwiseXor(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result, int32_t numWords) const;

  LiteralCandidateEvaluator(const LiteralCandidateEvaluator&) = delete;
  LiteralCandidateEvaluator& operator=(const LiteralCandidateEvaluator&) = delete;
};

#endif
