/**
 * @file CandidateErrorKernelsAvx512.h
 * @brief The candidate kernels for processors with AVX-512 F, BW and VPOPCNTDQ: 512-bit passes
 *        with the vector population count, three-input logic in one instruction, masked loads
 *        for the last words, and the positional count of CandidateErrorKernelsAvx2 at twice the
 *        width.
 *
 * Only CandidateErrorKernelsAvx512.cpp is compiled with the AVX-512 flags; create the object only
 * when the processor has all three extensions (CandidateErrorKernelSelector checks this).
 */
#ifndef KERNELS_CANDIDATE_ERROR_KERNELS_AVX512_H
#define KERNELS_CANDIDATE_ERROR_KERNELS_AVX512_H

#include "kernels/CandidateErrorKernels.h"
#include "kernels/CandidateErrorKernelsBaseline.h"

class CandidateErrorKernelsAvx512 : public CandidateErrorKernels {
 public:
  CandidateErrorKernelsAvx512();
  ~CandidateErrorKernelsAvx512() override;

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
  /// Vectors of at most four words, where a masked 512-bit pass and its lane sum cost more go to the scalar kernels.
  CandidateErrorKernelsBaseline shortVectorKernels;
};

#endif
