/**
 * @file CandidateErrorKernelsAvx2.h
 * @brief The candidate kernels for processors with AVX2: 256-bit passes with a Harley-Seal
 *        population count, and for field widths that divide 64 a positional count that serves
 *        every value of a factor in one pass.
 *
 * Only CandidateErrorKernelsAvx2.cpp is compiled with -mavx2; this header and every caller stay
 * at the baseline flags. Create the object only when the processor supports AVX2
 * (CandidateErrorKernelSelector checks this).
 */
#ifndef KERNELS_CANDIDATE_ERROR_KERNELS_AVX2_H
#define KERNELS_CANDIDATE_ERROR_KERNELS_AVX2_H

#include "kernels/CandidateErrorKernels.h"
#include "kernels/CandidateErrorKernelsBaseline.h"

class CandidateErrorKernelsAvx2 : public CandidateErrorKernels {
 public:
  CandidateErrorKernelsAvx2();
  ~CandidateErrorKernelsAvx2() override;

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

 private:
  /// Vectors shorter than one 256-bit register go to the scalar kernels.
  CandidateErrorKernelsBaseline shortVectorKernels;
};

#endif
