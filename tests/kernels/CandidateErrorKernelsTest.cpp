// Every kernel variant this processor supports against the literal four-pass twin, on seeded
// random packed vectors of every word length and every s; and the run-time selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/CandidateErrorKernelSelector.h"
#include "kernels/LiteralCandidateEvaluator.h"
#include "tests/support/PackedVectorModel.h"

namespace {

constexpr uint32_t kSeed = 20261221;

/// Lengths 0..kMaxSweptWords are all tried: well past 3 AVX2 registers (12 words), the 64-word
/// Harley-Seal block, the 32-word positional block and the 64-word positional threshold.
constexpr int32_t kMaxSweptWords = 200;

/// How the values of one random vector are drawn; the extremes make every bit gained or lost.
enum class Fill { Uniform, AllZero, AllMax, MostlyZero };

std::vector<int32_t> DrawValues(std::mt19937_64& random, int32_t numElements, int32_t numValues, Fill fill) {
  std::vector<int32_t> values(static_cast<size_t>(numElements));
  std::uniform_int_distribution<int32_t> anyValue(0, numValues - 1);
  for (int32_t& value : values) {
    switch (fill) {
      case Fill::Uniform: value = anyValue(random); break;
      case Fill::AllZero: value = 0; break;
      case Fill::AllMax: value = numValues - 1; break;
      case Fill::MostlyZero: value = random() % 4 == 0 ? anyValue(random) : 0; break;
    }
  }
  return values;
}

Fill DrawFill(std::mt19937_64& random) {
  switch (random() % 8) {
    case 0: return Fill::AllZero;
    case 1: return Fill::AllMax;
    case 2: return Fill::MostlyZero;
    default: return Fill::Uniform;
  }
}

/// One trial: a data vector, a factor row, an incremental reconstruction that holds the row
/// capped at the factor's current value, and the value masks; stored at a word offset so that
/// vectors are not always 16-byte aligned.
struct Trial {
  int32_t numWords;
  int32_t numValues;
  int32_t currentValue;
  std::vector<uint64_t> storage;
  const uint64_t* data;
  const uint64_t* row;
  const uint64_t* incremental;
  const uint64_t* masks;
};

/// worstCase: zero data, all-max row, nothing reconstructed yet, so every field bit is a gain.
Trial MakeTrial(std::mt19937_64& random, int32_t numWords, int32_t numValues, bool worstCase = false) {
  int32_t fieldWidth = numValues - 1;
  // Element counts whose fields end inside the last word, so that every length is exercised.
  int32_t maxElements = static_cast<int32_t>(int64_t{numWords} * 64 / fieldWidth);
  int32_t minElements = numWords == 0 ? 0 : static_cast<int32_t>(int64_t{numWords - 1} * 64 / fieldWidth) + 1;
  int32_t numElements = std::uniform_int_distribution<int32_t>(minElements, maxElements)(random);

  Trial trial{numWords, numValues, worstCase ? 0 : static_cast<int32_t>(random() % numValues), {}, nullptr, nullptr,
              nullptr, nullptr};
  std::vector<int32_t> rowValues = DrawValues(random, numElements, numValues, worstCase ? Fill::AllMax : DrawFill(random));
  std::vector<int32_t> otherValues = DrawValues(random, numElements, numValues, worstCase ? Fill::AllZero : DrawFill(random));
  Fill dataFill = worstCase ? Fill::AllZero : DrawFill(random);
  std::vector<int32_t> incrementalValues(static_cast<size_t>(numElements));
  for (int32_t e = 0; e < numElements; ++e) {
    incrementalValues[e] = std::max(std::min(rowValues[e], trial.currentValue), otherValues[e]);
  }
  std::vector<uint64_t> vectors[] = {PackValues(DrawValues(random, numElements, numValues, dataFill), numValues, numWords),
                                     PackValues(rowValues, numValues, numWords),
                                     PackValues(incrementalValues, numValues, numWords),
                                     PackValueMasks(numElements, numValues, numWords)};
  size_t offset = random() % 2;
  trial.storage.assign(offset, 0);
  size_t starts[4];
  for (int i = 0; i < 4; ++i) {
    starts[i] = trial.storage.size();
    trial.storage.insert(trial.storage.end(), vectors[i].begin(), vectors[i].end());
  }
  trial.storage.push_back(0);  // keeps data() valid for zero-length vectors
  trial.data = trial.storage.data() + starts[0];
  trial.row = trial.storage.data() + starts[1];
  trial.incremental = trial.storage.data() + starts[2];
  trial.masks = trial.storage.data() + starts[3];
  return trial;
}

/// Compares every supported variant with the twin on one trial.
void CheckTrial(const Trial& trial) {
  const LiteralCandidateEvaluator literal;
  int32_t n = trial.numWords;
  std::vector<uint64_t> scratch(3 * static_cast<size_t>(n) + 1);
  uint64_t* capped = scratch.data();
  uint64_t* reconstruction = capped + n;
  uint64_t* xorResult = reconstruction + n;

  int32_t expectedPopCount = literal.PopCount(trial.data, n);
  std::vector<int32_t> expectedErrors(trial.numValues);
  for (int32_t value = 0; value < trial.numValues; ++value) {
    expectedErrors[value] = literal.CalculateCandidateError(trial.incremental, trial.row, trial.masks + int64_t{value} * n,
                                                            trial.data, n, capped, reconstruction, xorResult);
  }
  int32_t currentError = literal.CalculateCandidateError(trial.incremental, trial.row, trial.masks, trial.data, n, capped,
                                                         reconstruction, xorResult);  // mask 0: inc itself

  for (const CandidateErrorKernels* kernels : CandidateErrorKernelSelector::GetSupportedKernels()) {
    SCOPED_TRACE(std::string("kernels ") + kernels->GetName());
    ASSERT_EQ(kernels->PopCount(trial.data, n), expectedPopCount);
    for (int32_t value = 0; value < trial.numValues; ++value) {
      ASSERT_EQ(kernels->CalculateCandidateError(trial.incremental, trial.row, trial.masks + int64_t{value} * n, trial.data, n),
                expectedErrors[value])
          << "value " << value;
    }
    const int32_t untouched = -12345;
    std::vector<int32_t> errors(trial.numValues, untouched);
    kernels->CalculateErrorsOfRaises(trial.incremental, trial.row, trial.data, trial.masks, trial.numValues,
                                     trial.currentValue, currentError, n, errors.data());
    for (int32_t value = 0; value < trial.numValues; ++value) {
      ASSERT_EQ(errors[value], value > trial.currentValue ? expectedErrors[value] : untouched)
          << "value " << value << ", current value " << trial.currentValue;
    }
  }
}

TEST(CandidateErrorKernels, EveryVariantMatchesTheLiteralFormAtEveryLengthAndScale) {
  std::vector<int32_t> scales;
  for (int32_t s = 2; s <= 17; ++s) scales.push_back(s);
  scales.push_back(33);  // field widths 32 and 64 also divide a word
  scales.push_back(65);
  for (int32_t numWords = 0; numWords <= kMaxSweptWords; ++numWords) {
    for (int32_t numValues : scales) {
      uint32_t seed = kSeed + static_cast<uint32_t>(numWords) * 131 + static_cast<uint32_t>(numValues);
      std::mt19937_64 random(seed);
      for (int repetition = 0; repetition < 3; ++repetition) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", repetition " + std::to_string(repetition) + ", words " +
                     std::to_string(numWords) + ", s " + std::to_string(numValues));
        ASSERT_NO_FATAL_FAILURE(CheckTrial(MakeTrial(random, numWords, numValues)));
      }
    }
  }
}

TEST(CandidateErrorKernels, LongVectorsWhoseCountersWouldOverflow) {
  // Past 255 positional blocks of 32 words the upper bit-planes must have been emptied; the
  // worst case makes every field bit a gain in every block.
  for (int32_t numValues : {2, 3, 5, 9, 17, 6}) {
    for (int32_t numWords : {255 * 32 - 1, 255 * 32 * 2 + 37}) {
      for (bool worstCase : {true, false}) {
        uint32_t seed = kSeed + static_cast<uint32_t>(numWords) + static_cast<uint32_t>(numValues);
        std::mt19937_64 random(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", words " + std::to_string(numWords) + ", s " +
                     std::to_string(numValues) + (worstCase ? ", worst case" : ""));
        ASSERT_NO_FATAL_FAILURE(CheckTrial(MakeTrial(random, numWords, numValues, worstCase)));
      }
    }
  }
}

/// "a, b, c": the supported variants as the messages list them.
std::string SupportedNames() {
  std::string names;
  for (const CandidateErrorKernels* kernels : CandidateErrorKernelSelector::GetSupportedKernels()) {
    names += (names.empty() ? "" : ", ") + std::string(kernels->GetName());
  }
  return names;
}

/// Sets FACTORIZER_KERNELS for one scope and restores what it was.
class ScopedForcingVariable {
 public:
  explicit ScopedForcingVariable(const char* value) {
    const char* previous = std::getenv(CandidateErrorKernelSelector::kVariableName);
    hadValue = previous != nullptr;
    if (hadValue) previousValue = previous;
    setenv(CandidateErrorKernelSelector::kVariableName, value, 1);
  }
  ~ScopedForcingVariable() {
    if (hadValue) {
      setenv(CandidateErrorKernelSelector::kVariableName, previousValue.c_str(), 1);
    } else {
      unsetenv(CandidateErrorKernelSelector::kVariableName);
    }
  }

 private:
  bool hadValue;              // the variable was set before the scope
  std::string previousValue;  // its value then
};

TEST(CandidateErrorKernelSelection, DefaultIsTheBestSupportedVariantAndNamesForceOne) {
  std::vector<const CandidateErrorKernels*> supported = CandidateErrorKernelSelector::GetSupportedKernels();
  const std::vector<std::string>& names = CandidateErrorKernelSelector::GetVariantNames();
  ASSERT_FALSE(supported.empty());
  ASSERT_LE(supported.size(), names.size());
  for (size_t i = 0; i < supported.size(); ++i) EXPECT_EQ(supported[i]->GetName(), names[i]);
  std::string message = "untouched";
  EXPECT_EQ(CandidateErrorKernelSelector::SelectKernels(nullptr, &message), supported.back());
  EXPECT_EQ(CandidateErrorKernelSelector::SelectKernels("", &message), supported.back());
  for (const CandidateErrorKernels* kernels : supported) {
    EXPECT_EQ(CandidateErrorKernelSelector::SelectKernels(kernels->GetName(), &message), kernels);
  }
  EXPECT_EQ(message, "untouched");
}

TEST(CandidateErrorKernelSelection, ForcingWhatCannotRunIsAnErrorNamingTheVariantAndTheSupportedOnes) {
  std::vector<const CandidateErrorKernels*> supported = CandidateErrorKernelSelector::GetSupportedKernels();
  const std::string unknown = " names no kernel variant (baseline, avx2, avx512); this processor supports ";
  struct Case {
    const char* value;
    std::string expectedMessage;  // empty: accepted
  };
  const std::string longValue(70, 'x');
  std::vector<Case> cases = {
      {"", ""},
      {"sse9", "FACTORIZER_KERNELS='sse9'" + unknown + SupportedNames()},
      {"AVX2", "FACTORIZER_KERNELS='AVX2'" + unknown + SupportedNames()},
      {"avx2 ", "FACTORIZER_KERNELS='avx2 '" + unknown + SupportedNames()},
      {"a\\nb'", "FACTORIZER_KERNELS='a\\x5cnb\\x27'" + unknown + SupportedNames()},
      {"\n", "FACTORIZER_KERNELS='\\x0a'" + unknown + SupportedNames()},
      {"avx2,baseline", "FACTORIZER_KERNELS='avx2,baseline'" + unknown + SupportedNames()},
      {longValue.c_str(), "FACTORIZER_KERNELS='" + std::string(64, 'x') + "...'" + unknown + SupportedNames()},
  };
  // Every known variant: accepted where the processor has it, otherwise the lacking message.
  for (const std::string& name : CandidateErrorKernelSelector::GetVariantNames()) {
    bool isSupported = false;
    for (const CandidateErrorKernels* kernels : supported) isSupported = isSupported || name == kernels->GetName();
    cases.push_back({name.c_str(), isSupported ? "" : "FACTORIZER_KERNELS='" + name +
                                                          "' forces a kernel variant this processor lacks; it supports " +
                                                          SupportedNames()});
  }
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::string("FACTORIZER_KERNELS='") + testCase.value + "'");
    std::string message;
    const CandidateErrorKernels* selected = CandidateErrorKernelSelector::SelectKernels(testCase.value, &message);
    EXPECT_EQ(selected == nullptr, !testCase.expectedMessage.empty());
    EXPECT_EQ(message, testCase.expectedMessage);
    ScopedForcingVariable variable(testCase.value);
    std::string checkMessage;
    EXPECT_EQ(CandidateErrorKernelSelector::CheckForcedVariant(&checkMessage), testCase.expectedMessage.empty());
    EXPECT_EQ(checkMessage, testCase.expectedMessage);
  }
}

TEST(CandidateErrorKernelSelection, ActiveVariantFollowsTheEnvironment) {
  // ctest runs this binary once as it is and once with FACTORIZER_KERNELS=baseline; CI sets the
  // variable to every supported variant for the engine and end-to-end suites.
  const char* requested = std::getenv(CandidateErrorKernelSelector::kVariableName);
  const CandidateErrorKernels* active = CandidateErrorKernelSelector::GetActiveKernels();
  if (requested != nullptr && requested[0] != '\0') {
    EXPECT_STREQ(active->GetName(), requested);
  } else {
    EXPECT_EQ(active, CandidateErrorKernelSelector::GetSupportedKernels().back());
  }
  EXPECT_EQ(CandidateErrorKernelSelector::GetActiveKernels(), active);
}

TEST(CandidateErrorKernelSelectionDeathTest, AForcedVariantThatCannotRunEndsTheProcessBeforeAnyKernelRuns) {
  // A fresh process per case (the choice is made once per process), so the choice of this one
  // is not disturbed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv(CandidateErrorKernelSelector::kVariableName, "sse9", 1);
        CandidateErrorKernelSelector::GetActiveKernels();
      },
      testing::ExitedWithCode(CandidateErrorKernelSelector::kExitForcedVariantUnavailable),
      "^[^ ]+: FACTORIZER_KERNELS='sse9' names no kernel variant \\(baseline, avx2, avx512\\); this processor "
      "supports " + SupportedNames() + "\n$");
}

}  // namespace
