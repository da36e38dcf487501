/**
 * @file CoverCandidateKernels.cpp
 * @brief The baseline variant (scalar words, compiled at the baseline flags) and the choice of
 *        variant.
 */
#include "kernels/CoverCandidateKernels.h"

#include <cstring>

#include "kernels/CandidateErrorKernelSelector.h"
#include "kernels/CoverCandidateKernelsAvx512.h"
#include "kernels/CoverCandidateKernelsAvx512Bitalg.h"

namespace {

/// One bit per field of width w (w divides 64): the bits f·w, b_1 of the file comment.
inline uint64_t LowestBitOfEveryField(int32_t fieldWidth) {
  // A shift by 64 is undefined in C++, so width 64 is answered separately. For the rest the
  // division is exact because the width divides 64: width 4 gives ~0 / 15 = 0x1111111111111111.
  return fieldWidth == 64 ? 1 : ~uint64_t{0} / ((uint64_t{1} << fieldWidth) - 1);
}

/// Scalar words: others, error(0) and the top value or every value's change per word.
template <bool kMasked>
void BaselineCandidateErrors(const CoverCandidateOperands& in, int32_t* errors) {
  const int32_t numWords = in.numWords;
  int32_t errorOfZero = 0;
  // The top value sets its whole field, so the unmasked row stands for it and no field pattern is
  // needed. That is why this branch also serves value counts whose s - 1 does not divide 64.
  if (in.topOnly) {
    int32_t errorOfTop = 0;
    for (int32_t w = 0; w < numWords; ++w) {
      const uint64_t others = in.coveredTwice[w] | (in.cover[w] & ~in.capped[w]);
      const uint64_t observed = kMasked ? in.observed[w] : ~uint64_t{0};
      errorOfZero += __builtin_popcountll((others ^ in.data[w]) & observed);
      errorOfTop += __builtin_popcountll(((others | in.row[w]) ^ in.data[w]) & observed);
    }
    errors[0] = errorOfZero;
    errors[in.numValues - 1] = errorOfTop;
    return;
  }
  const int32_t fieldWidth = in.numValues - 1;
  const uint64_t lowest = LowestBitOfEveryField(fieldWidth);
  // Indexed by value, 1 to fieldWidth; 65 entries hold the widest field, 64, and entry 0 stays
  // unused.
  int32_t change[65] = {};
  for (int32_t w = 0; w < numWords; ++w) {
    const uint64_t others = in.coveredTwice[w] | (in.cover[w] & ~in.capped[w]);
    const uint64_t observed = kMasked ? in.observed[w] : ~uint64_t{0};
    errorOfZero += __builtin_popcountll((others ^ in.data[w]) & observed);
    const uint64_t raised = in.row[w] & ~others;
    // Must come after the errorOfZero count, which needs every word, even one where the row adds
    // nothing.
    if (raised == 0) continue;
    const uint64_t gained = raised & ~in.data[w] & observed;
    const uint64_t lost = raised & in.data[w];
    for (int32_t u = 1; u <= fieldWidth; ++u) {
      // For width 4 and u = 3 this is 0x1111111111111111 << 2 = 0x4444444444444444. The shift is
      // at most fieldWidth - 1, so no bit leaves its field.
      const uint64_t bit = lowest << (u - 1);
      change[u] += __builtin_popcountll(gained & bit) - __builtin_popcountll(lost & bit);
    }
  }
  // Each value keeps the bits of the value below it, so the errors are running sums: errorOfZero
  // 10 with changes -3 and +1 gives 10, 7, 8.
  int32_t error = errorOfZero;
  errors[0] = errorOfZero;
  for (int32_t u = 1; u <= fieldWidth; ++u) {
    error += change[u];
    errors[u] = error;
  }
}

class CoverCandidateKernelsBaseline : public CoverCandidateKernels {
 public:
  const char* GetName() const override { return "baseline"; }
  void CalculateCandidateErrors(const CoverCandidateOperands& operands, int32_t* errors) const override {
    // Decided once per call, so the word loops carry no null test and the unmasked instance never
    // reads observed.
    if (operands.observed == nullptr) {
      BaselineCandidateErrors<false>(operands, errors);
    } else {
      BaselineCandidateErrors<true>(operands, errors);
    }
  }
};

const CoverCandidateKernels* BaselineKernels() {
  // Built on the first call and shared from then on; GetKernelsForLength compares this address to
  // recognise the baseline.
  static const CoverCandidateKernelsBaseline kernels;
  return &kernels;
}

const CoverCandidateKernelsAvx512* Avx512Kernels() {
  static const CoverCandidateKernelsAvx512 kernels(BaselineKernels(), true);
  return &kernels;
}

const CoverCandidateKernels* Avx512BitalgKernels() {
  static const CoverCandidateKernelsAvx512Bitalg kernels(Avx512Kernels());
  return &kernels;
}

/// The extensions CoverCandidateKernelsAvx512Bitalg.cpp is compiled for besides avx512's (this
/// file is built at the baseline, so the check runs on every processor).
bool ProcessorHasBitalgAndGfni() { return __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("gfni"); }

const CoverCandidateKernels* Avx512PerValueKernels() {
  // A separate object from Avx512Kernels(), since the flag fixed at construction selects both the
  // algorithm and the reported name.
  static const CoverCandidateKernelsAvx512 kernels(BaselineKernels(), false);
  return &kernels;
}

}  // namespace

CoverCandidateKernels::~CoverCandidateKernels() = default;

const CoverCandidateKernels* CoverCandidateKernels::GetActiveKernels() {
  // Chosen once, on the first call. Only the selected accessor is evaluated, so no AVX-512 object
  // is constructed when the active candidate kernels are not avx512.
  static const CoverCandidateKernels* const active =
      std::strcmp(CandidateErrorKernelSelector::GetActiveKernels()->GetName(), "avx512") != 0 ? BaselineKernels()
      : ProcessorHasBitalgAndGfni()                                                          ? Avx512BitalgKernels()
                                                                                              : Avx512Kernels();
  return active;
}

bool CoverCandidateKernels::AllValuesPayOff(int32_t numValues) {
  // For example, s = 5 passes the first test (64 % 4 = 0), while s = 4 fails it (64 % 3 = 1)
  // whatever the active kernels are.
  return AllValuesApply(numValues) &&
         std::strcmp(CandidateErrorKernelSelector::GetActiveKernels()->GetName(), "avx2") != 0;
}

const CoverCandidateKernels* CoverCandidateKernels::GetKernelsForLength(int32_t numWords) {
  const CoverCandidateKernels* active = GetActiveKernels();
  // The avx512 variant forwards vectors up to this length to the baseline itself, so returning the
  // baseline here gives the same errors without the extra virtual call.
  if (active != BaselineKernels() && numWords <= CoverCandidateKernelsAvx512::kMaxWordsForShortVectorKernels) {
    return BaselineKernels();
  }
  return active;
}

std::vector<const CoverCandidateKernels*> CoverCandidateKernels::GetSupportedKernels() {
  std::vector<const CoverCandidateKernels*> supported = {BaselineKernels()};
  for (const CandidateErrorKernels* kernels : CandidateErrorKernelSelector::GetSupportedKernels()) {
    // At most one supported entry should match by name; the AVX-512 accessors stay behind this
    // test so that their objects are constructed only where the selector lists avx512.
    if (std::strcmp(kernels->GetName(), "avx512") == 0) {
      supported.push_back(Avx512Kernels());
      supported.push_back(Avx512PerValueKernels());
      if (ProcessorHasBitalgAndGfni()) supported.push_back(Avx512BitalgKernels());
    }
  }
  return supported;
}
