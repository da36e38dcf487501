/**
 * @file CandidateErrorKernelSelector.cpp
 * @brief Processor detection and the forcing variable; one static instance per variant.
 */
#include "kernels/CandidateErrorKernelSelector.h"

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/CandidateErrorKernelsAvx2.h"
#include "kernels/CandidateErrorKernelsAvx512.h"
#include "kernels/CandidateErrorKernelsBaseline.h"
#include "platform/TextEscaper.h"

namespace {

/// Longest part of a rejected variable value quoted in a message; the rest is elided.
constexpr size_t kMaxQuotedValueLength = 64;

// Function-local statics: usable from other static initialisers, built once, never destroyed
// before their last user.
const CandidateErrorKernels* BaselineKernels() {
  static const CandidateErrorKernelsBaseline kernels;
  return &kernels;
}

// Called only after ProcessorHasAvx2 has returned true, so the object is first constructed on a
// processor that passed the check.
const CandidateErrorKernels* Avx2Kernels() {
  static const CandidateErrorKernelsAvx2 kernels;
  return &kernels;
}

const CandidateErrorKernels* Avx512Kernels() {
  static const CandidateErrorKernelsAvx512 kernels;
  return &kernels;
}

bool ProcessorHasAvx2() {
  // Fills in the feature data that __builtin_cpu_supports reads. The explicit call matters when a
  // static initialiser gets here before the runtime's own constructors have run.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

bool ProcessorHasAvx512() {
  __builtin_cpu_init();
  // Including the AVX2 test means a processor that gets avx512 also gets avx2, so the supported
  // list has no gaps.
  return ProcessorHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vpopcntdq");
}

/// "a, b, c"
std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

/// The value in single quotes, printable ASCII as it is and every other byte as \xHH, so that
/// the message stays one line whatever the variable holds.
std::string QuoteValue(const char* value) {
  return TextEscaper::QuoteWithHexEscapes(value, {kMaxQuotedValueLength, false, true});
}

}  // namespace

CandidateErrorKernelSelector::~CandidateErrorKernelSelector() = default;

const std::vector<std::string>& CandidateErrorKernelSelector::GetVariantNames() {
  // Each spelling must equal the GetName() of its variant. SelectKernels matches requests against
  // GetName() and uses this list only to word the error, so a mismatched name would be reported as
  // lacking on this processor.
  static const std::vector<std::string> names = {"baseline", "avx2", "avx512"};
  return names;
}

std::vector<const CandidateErrorKernels*> CandidateErrorKernelSelector::GetSupportedKernels() {
  // Baseline is added without a test, so the list is never empty, and SelectKernels can call
  // back() on it. Later entries are preferred, so a new variant's position sets its priority.
  std::vector<const CandidateErrorKernels*> supported = {BaselineKernels()};
  if (ProcessorHasAvx2()) supported.push_back(Avx2Kernels());
  if (ProcessorHasAvx512()) supported.push_back(Avx512Kernels());
  return supported;
}

const CandidateErrorKernels* CandidateErrorKernelSelector::SelectKernels(const char* requestedName,
                                                                         std::string* message) {
  std::vector<const CandidateErrorKernels*> supported = GetSupportedKernels();
  if (requestedName == nullptr || requestedName[0] == '\0') return supported.back();
  std::vector<std::string> supportedNames;
  for (const CandidateErrorKernels* kernels : supported) {
    // The match is exact and case-sensitive: "AVX2" selects nothing and is reported as no variant.
    if (std::strcmp(kernels->GetName(), requestedName) == 0) return kernels;
    supportedNames.push_back(kernels->GetName());
  }
  const std::vector<std::string>& known = GetVariantNames();
  bool isKnown = false;
  for (const std::string& name : known) isKnown = isKnown || name == requestedName;
  std::string setting = std::string(kVariableName) + "=" + QuoteValue(requestedName);
  // With avx512 requested where only the first two variants run, the message ends "it supports
  // baseline, avx2".
  if (isKnown) {
    *message = setting + " forces a kernel variant this processor lacks; it supports " + JoinNames(supportedNames);
  } else {
    *message = setting + " names no kernel variant (" + JoinNames(known) + "); this processor supports " +
               JoinNames(supportedNames);
  }
  return nullptr;
}

bool CandidateErrorKernelSelector::CheckForcedVariant(std::string* message) {
  // Reads the environment on each call, whereas GetActiveKernels keeps its first choice, so a
  // later change to the variable affects only this check.
  return SelectKernels(std::getenv(kVariableName), message) != nullptr;
}

const CandidateErrorKernels* CandidateErrorKernelSelector::GetActiveKernels() {
  // Initialising a local static runs the lambda once, and concurrent first callers wait for it to
  // finish.
  static const CandidateErrorKernels* const active = [] {
    std::string message;
    const CandidateErrorKernels* selected = SelectKernels(std::getenv(kVariableName), &message);
    if (selected == nullptr) {
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
      // Does not return, so active is never null.
      std::exit(kExitForcedVariantUnavailable);
    }
    return selected;
  }();
  return active;
}
