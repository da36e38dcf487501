/**
 * @file CoverCandidateKernelsAvx512.h
 * @brief The cover candidate kernels for processors with AVX-512 F, BW and VPOPCNTDQ: eight words
 *        a register, masked loads for the last words, one register of lane counts per value.
 *
 * Two forms of every value's change, bit-identical: "avx512" sums the gained and lost registers
 * bit by bit in carry-save adder trees before counting them per value (field widths 4 to 64; 1
 * and 2 take the per-value form), "avx512-per-value" counts every register per value, eight values
 * a pass. The program uses the first; the second is the reference the benchmark times it against.
 *
 * Only CoverCandidateKernelsAvx512.cpp is compiled with the AVX-512 flags; create the object only
 * when the processor has all three extensions (CoverCandidateKernels::GetActiveKernels checks).
 */
#ifndef KERNELS_COVER_CANDIDATE_KERNELS_AVX512_H
#define KERNELS_COVER_CANDIDATE_KERNELS_AVX512_H

#include "kernels/CoverCandidateKernels.h"

class CoverCandidateKernelsAvx512 : public CoverCandidateKernels {
 public:
  /// shortVectorKernels: the variant for vectors of at most kMaxWordsForShortVectorKernels words;
  /// carrySave: the carry-save form ("avx512") or the per-value one ("avx512-per-value").
  CoverCandidateKernelsAvx512(const CoverCandidateKernels* shortVectorKernels, bool carrySave);
  ~CoverCandidateKernelsAvx512() override;

  const char* GetName() const override;
  void CalculateCandidateErrors(const CoverCandidateOperands& operands, int32_t* errors) const override;

  /// Vectors of at most this many words go to the short-vector variant: one partial register
  /// and its lane sums cost more than four scalar words.
  static constexpr int32_t kMaxWordsForShortVectorKernels = 4;

 private:
  const CoverCandidateKernels* shortVectorKernels;  ///< not owned
  bool carrySave;
};

#endif
