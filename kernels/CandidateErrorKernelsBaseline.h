/**
 * @file CandidateErrorKernelsBaseline.h
 * @brief The candidate kernels for the baseline instruction set (AVX and POPCNT, the flags every
 *        binary is built with): one pass per candidate or per value, 64-bit POPCNT per word.
 *
 * This variant runs on every machine the programs support and is the fallback of the run-time
 * selection (CandidateErrorKernelSelector).
 */
#ifndef KERNELS_CANDIDATE_ERROR_KERNELS_BASELINE_H
#define KERNELS_CANDIDATE_ERROR_KERNELS_BASELINE_H

#include "kernels/CandidateErrorKernels.h"

class CandidateErrorKernelsBaseline : public CandidateErrorKernels {
 public:
  CandidateErrorKernelsBaseline();
  ~CandidateErrorKernelsBaseline() override;

  const char* GetName() const override;
  int32_t PopCount(const uint64_t* words, int32_t numWords) const override;
  int32_t CalculateCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                  const uint64_t* valueMask, const uint64_t* dataVector,
                                  int32_t numWords) const override;
  void CalculateErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                               const uint64_t* dataVector, const uint64_t* valueMasks, int32_t numValues,
                               int32_t currentValue, int32_t errorOfIncrementalVector, int32_t numWords,
                               int32_t* candidateErrors) const override;
  int32_t CalculateMaskedCandidateError(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                        const uint64_t* valueMask, const uint64_t* dataVector, const uint64_t* observed,
                                        int32_t numWords) const override;
  void CalculateMaskedErrorsOfRaises(const uint64_t* incrementalVector, const uint64_t* factorRow,
                                     const uint64_t* dataVector, const uint64_t* observed, const uint64_t* valueMasks,
                                     int32_t numValues, int32_t currentValue, int32_t errorOfIncrementalVector,
                                     int32_t numWords, int32_t* candidateErrors) const override;
};

#endif
