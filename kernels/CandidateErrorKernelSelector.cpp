/**
 * @file CandidateErrorKernelSelector.cpp
 * @brief Processor detection and the forcing variable; one static instance per variant.
 */
#include "kernels/CandidateErrorKernelSelector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/CandidateErrorKernelsAvx2.h"
#include "kernels/CandidateErrorKernelsAvx512.h"
#include "kernels/CandidateErrorKernelsBaseline.h"

namespace {

// Function-local statics: usable from other static initialisers, built once, never destroyed
// before their last user.
const CandidateErrorKernels* BaselineKernels() {
  static const CandidateErrorKernelsBaseline kernels;
  return &kernels;
}

const CandidateErrorKernels* Avx2Kernels() {
  static const CandidateErrorKernelsAvx2 kernels;
  return &kernels;
}

const CandidateErrorKernels* Avx512Kernels() {
  static const CandidateErrorKernelsAvx512 kernels;
  return &kernels;
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

bool ProcessorHasAvx512() {
  __builtin_cpu_init();
  return ProcessorHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vpopcntdq");
}

}  // namespace

CandidateErrorKernelSelector::~CandidateErrorKernelSelector() = default;

std::vector<const CandidateErrorKernels*> CandidateErrorKernelSelector::GetSupportedKernels() {
  std::vector<const CandidateErrorKernels*> supported = {BaselineKernels()};
  if (ProcessorHasAvx2()) supported.push_back(Avx2Kernels());
  if (ProcessorHasAvx512()) supported.push_back(Avx512Kernels());
  return supported;
}

const CandidateErrorKernels* CandidateErrorKernelSelector::SelectKernels(const char* requestedName) {
  std::vector<const CandidateErrorKernels*> supported = GetSupportedKernels();
  const CandidateErrorKernels* best = supported.back();
  if (requestedName == nullptr || requestedName[0] == '\0') return best;
  for (const CandidateErrorKernels* kernels : supported) {
    if (std::strcmp(kernels->GetName(), requestedName) == 0) return kernels;
  }
  if (std::strcmp(requestedName, "avx2") != 0 && std::strcmp(requestedName, "avx512") != 0) {
    std::fprintf(stderr, "warning: %s='%s' names no kernel set (baseline, avx2, avx512); using %s\n", kVariableName,
                 requestedName, best->GetName());
  }
  return best;
}

const CandidateErrorKernels* CandidateErrorKernelSelector::GetActiveKernels() {
  static const CandidateErrorKernels* const active = SelectKernels(std::getenv(kVariableName));
  return active;
}
