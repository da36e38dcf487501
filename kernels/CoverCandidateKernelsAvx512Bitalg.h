/**
 * @file CoverCandidateKernelsAvx512Bitalg.h
 * @brief The cover candidate kernels for processors that add AVX-512 BITALG and GFNI to the
 *        avx512 variant's extensions: every value's change from byte-wise bit counts of the
 *        gained and lost registers' bit-transposed bytes.
 *
 * Only CoverCandidateKernelsAvx512Bitalg.cpp is compiled with those flags; create the object only
 * when the processor has them (CoverCandidateKernels.cpp checks, in code built at the baseline). The top value,
 * field widths 1 and 2 and short vectors go to the avx512 variant it is given.
 */
#ifndef KERNELS_COVER_CANDIDATE_KERNELS_AVX512_BITALG_H
#define KERNELS_COVER_CANDIDATE_KERNELS_AVX512_BITALG_H

#include "kernels/CoverCandidateKernels.h"
#include "kernels/CoverCandidateKernelsAvx512.h"

class CoverCandidateKernelsAvx512Bitalg : public CoverCandidateKernels {
 public:
  /// avx512Kernels: the variant for what this one leaves (see the file comment); not owned.
  explicit CoverCandidateKernelsAvx512Bitalg(const CoverCandidateKernelsAvx512* avx512Kernels);
  ~CoverCandidateKernelsAvx512Bitalg() override;

  const char* GetName() const override;
  void CalculateCandidateErrors(const CoverCandidateOperands& operands, int32_t* errors) const override;

 private:
  const CoverCandidateKernelsAvx512* avx512Kernels;  ///< called directly, not through the table
};

#endif
