/**
 * @file CandidateErrorKernelSelector.h
 * @brief Run-time choice of the candidate kernels: the best variant the processor supports,
 *        chosen once, unless the environment variable FACTORIZER_KERNELS names another.
 *
 * Priority list: avx512 (needs AVX-512 F, BW and VPOPCNTDQ), avx2 (needs AVX2 and POPCNT), then
 * baseline (AVX and POPCNT, which every supported machine has), each checked with the compiler's
 * CPU detection. FACTORIZER_KERNELS=baseline forces the fallback so that tests and CI run both
 * paths; FACTORIZER_KERNELS=avx2 or avx512 asks for that variant and falls back to the best
 * supported one when the processor lacks it.
 */
#ifndef KERNELS_CANDIDATE_ERROR_KERNEL_SELECTOR_H
#define KERNELS_CANDIDATE_ERROR_KERNEL_SELECTOR_H

#include <vector>

#include "kernels/CandidateErrorKernels.h"

class CandidateErrorKernelSelector {
 public:
  /// Name of the environment variable that forces a variant.
  static constexpr const char* kVariableName = "FACTORIZER_KERNELS";

  /// The kernels every caller uses: chosen on the first call from the processor and
  /// FACTORIZER_KERNELS, the same object for the rest of the program. Thread-safe. An unknown
  /// name in the variable gives one warning line on standard error and the default choice.
  static const CandidateErrorKernels* GetActiveKernels();

  /// The choice GetActiveKernels makes for a given variable value (null: variable not set).
  /// Writes the warning for an unknown name; never returns null.
  static const CandidateErrorKernels* SelectKernels(const char* requestedName);

  /// Every variant this processor can run, baseline first; the objects live for the whole program.
  static std::vector<const CandidateErrorKernels*> GetSupportedKernels();

  virtual ~CandidateErrorKernelSelector();
};

#endif
