/**
 * @file CandidateErrorKernelSelector.h
 * @brief Run-time choice of the candidate kernels: the best variant the processor supports,
 *        chosen once, unless the environment variable FACTORIZER_KERNELS forces another.
 *
 * Priority list: avx512 (needs AVX-512 F, BW and VPOPCNTDQ), avx2 (needs AVX2 and POPCNT), then
 * baseline (AVX and POPCNT, which every supported machine has), each checked with the compiler's
 * CPU detection. FACTORIZER_KERNELS=baseline, avx2 or avx512 forces that variant so that tests
 * and CI run every path; an empty or unset variable forces nothing. A forced variant the
 * processor lacks, or a name that is no variant, is an error, never a silent fallback: a job that
 * forces a variant either runs it or stops.
 */
#ifndef KERNELS_CANDIDATE_ERROR_KERNEL_SELECTOR_H
#define KERNELS_CANDIDATE_ERROR_KERNEL_SELECTOR_H

#include <string>
#include <vector>

#include "kernels/CandidateErrorKernels.h"

class CandidateErrorKernelSelector {
 public:
  /// Name of the environment variable that forces a variant.
  static constexpr const char* kVariableName = "FACTORIZER_KERNELS";

  /// Exit status of a process whose forced variant cannot be honoured (see GetActiveKernels).
  static constexpr int kExitForcedVariantUnavailable = 1;

  /// Every variant name the variable accepts, in the order of GetSupportedKernels.
  static const std::vector<std::string>& GetVariantNames();

  /// Checks the variable as GetActiveKernels will read it. Returns true when it is unset, empty or
  /// names a variant this processor runs; otherwise false, with one line (no program name, no
  /// line end) in *message naming the variant and the variants the processor supports. Programs
  /// call it before any other work and report a failure as "<program>: <message>", exit status 1.
  static bool CheckForcedVariant(std::string* message);

  /// The kernels every caller uses: chosen on the first call from the processor and
  /// FACTORIZER_KERNELS, the same object for the rest of the program. Thread-safe. If the variable
  /// cannot be honoured (a program that skipped CheckForcedVariant), writes
  /// "<program>: <message>" on standard error and ends the process with
  /// kExitForcedVariantUnavailable rather than run another variant.
  static const CandidateErrorKernels* GetActiveKernels();

  /// The choice for a given variable value: the best supported variant when requestedName is
  /// null or empty, else the variant of that name. Null when the name is unknown or the processor
  /// lacks the variant; then *message holds the reason as CheckForcedVariant words it.
  static const CandidateErrorKernels* SelectKernels(const char* requestedName, std::string* message);

  /// Every variant this processor can run, baseline first; the objects live for the whole program.
  static std::vector<const CandidateErrorKernels*> GetSupportedKernels();

  virtual ~CandidateErrorKernelSelector();
};

#endif
