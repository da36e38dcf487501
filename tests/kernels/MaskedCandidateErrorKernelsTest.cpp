// The masked candidate kernels of every variant this processor supports, and the literal twin's
// masked form, against a plain-integer model: on random cell values with a random set of missing
// cells, error(v) = sum over observed cells of |data - max(inc, min(row, v))|.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernels/CandidateErrorKernelSelector.h"
#include "kernels/LiteralCandidateEvaluator.h"
#include "tests/support/PackedVectorModel.h"

namespace {

constexpr uint32_t kSeed = 20261222;

/// One trial in plain integers and in packed words. Missing cells hold data 0 and an all-clear
/// observed field; observed cells an all-set field (the code of s-1).
struct MaskedTrial {
  int32_t numWords = 0;
  int32_t numValues = 0;
  int32_t currentValue = 0;
  std::vector<int32_t> data, row, incremental;
  std::vector<bool> observed;
  std::vector<uint64_t> packedData, packedRow, packedIncremental, packedObserved, masks;
};

MaskedTrial MakeMaskedTrial(std::mt19937_64& random, int32_t numWords, int32_t numValues, double missingFraction) {
  MaskedTrial trial;
  trial.numWords = numWords;
  trial.numValues = numValues;
  trial.currentValue = static_cast<int32_t>(random() % static_cast<uint64_t>(numValues));
  const int32_t fieldWidth = numValues - 1;
  const int32_t maxElements = static_cast<int32_t>(int64_t{numWords} * 64 / fieldWidth);
  const int32_t minElements = numWords == 0 ? 0 : static_cast<int32_t>(int64_t{numWords - 1} * 64 / fieldWidth) + 1;
  const int32_t numElements = std::uniform_int_distribution<int32_t>(minElements, maxElements)(random);
  std::uniform_int_distribution<int32_t> anyValue(0, numValues - 1);
  std::bernoulli_distribution isMissing(missingFraction);
  std::vector<int32_t> observedCodes(static_cast<size_t>(numElements));
  for (int32_t e = 0; e < numElements; ++e) {
    const bool observed = !isMissing(random);
    trial.observed.push_back(observed);
    observedCodes[e] = observed ? numValues - 1 : 0;
    trial.data.push_back(observed ? anyValue(random) : 0);
    trial.row.push_back(anyValue(random));
    // The reconstruction of the current values holds the row capped at the current value.
    trial.incremental.push_back(std::max(std::min(trial.row.back(), trial.currentValue), anyValue(random)));
  }
  trial.packedData = PackValues(trial.data, numValues, numWords);
  trial.packedRow = PackValues(trial.row, numValues, numWords);
  trial.packedIncremental = PackValues(trial.incremental, numValues, numWords);
  trial.packedObserved = PackValues(observedCodes, numValues, numWords);
  trial.masks = PackValueMasks(numElements, numValues, numWords);
  for (auto* vector : {&trial.packedData, &trial.packedRow, &trial.packedIncremental, &trial.packedObserved}) {
    vector->push_back(0);  // keeps data() valid for zero-length vectors
  }
  trial.masks.push_back(0);
  return trial;
}

/// The model: the error over observed cells of the reconstruction with the factor at `value`.
int32_t ModelError(const MaskedTrial& trial, int32_t value) {
  int32_t error = 0;
  for (size_t e = 0; e < trial.data.size(); ++e) {
    if (!trial.observed[e]) continue;
    error += std::abs(trial.data[e] - std::max(trial.incremental[e], std::min(trial.row[e], value)));
  }
  return error;
}

void CheckMaskedTrial(const MaskedTrial& trial) {
  const int32_t n = trial.numWords;
  const uint64_t* inc = trial.packedIncremental.data();
  const uint64_t* row = trial.packedRow.data();
  const uint64_t* data = trial.packedData.data();
  const uint64_t* observed = trial.packedObserved.data();
  std::vector<int32_t> expected(trial.numValues);
  for (int32_t value = 0; value < trial.numValues; ++value) expected[value] = ModelError(trial, value);
  const int32_t currentError = expected[0];  // value 0 adds nothing to inc

  const LiteralCandidateEvaluator literal;
  std::vector<uint64_t> scratch(3 * static_cast<size_t>(n) + 1);
  for (int32_t value = 0; value < trial.numValues; ++value) {
    ASSERT_EQ(literal.CalculateMaskedCandidateError(inc, row, trial.masks.data() + int64_t{value} * n, data, observed,
                                                    n, scratch.data(), scratch.data() + n, scratch.data() + 2 * n),
              expected[value])
        << "literal, value " << value;
  }
  for (const CandidateErrorKernels* kernels : CandidateErrorKernelSelector::GetSupportedKernels()) {
    SCOPED_TRACE(std::string("kernels ") + kernels->GetName());
    for (int32_t value = 0; value < trial.numValues; ++value) {
      ASSERT_EQ(kernels->CalculateMaskedCandidateError(inc, row, trial.masks.data() + int64_t{value} * n, data,
                                                       observed, n),
                expected[value])
          << "value " << value;
    }
    const int32_t untouched = -12345;
    std::vector<int32_t> errors(trial.numValues, untouched);
    kernels->CalculateMaskedErrorsOfRaises(inc, row, data, observed, trial.masks.data(), trial.numValues,
                                           trial.currentValue, currentError, n, errors.data());
    for (int32_t value = 0; value < trial.numValues; ++value) {
      ASSERT_EQ(errors[value], value > trial.currentValue ? expected[value] : untouched)
          << "value " << value << ", current value " << trial.currentValue;
    }
  }
}

TEST(MaskedCandidateErrorKernels, EveryVariantMatchesTheIntegerModelOverObservedCells) {
  // Every length up to well past the vector kernels' thresholds and blocks (see
  // CandidateErrorKernelsTest), the scales of the issue plus the widths 8 and 32 that divide a
  // word, and missing fractions from none to all.
  for (int32_t numWords = 0; numWords <= 160; ++numWords) {
    for (int32_t numValues : {2, 3, 5, 9, 17, 33}) {
      uint32_t seed = kSeed + static_cast<uint32_t>(numWords) * 131 + static_cast<uint32_t>(numValues);
      std::mt19937_64 random(seed);
      for (double missingFraction : {0.0, 0.3, 0.7, 1.0}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", words " + std::to_string(numWords) + ", s " +
                     std::to_string(numValues) + ", missing " + std::to_string(missingFraction));
        ASSERT_NO_FATAL_FAILURE(CheckMaskedTrial(MakeMaskedTrial(random, numWords, numValues, missingFraction)));
      }
    }
  }
}

TEST(MaskedCandidateErrorKernels, LongVectorsPastTheCountersEmptying) {
  // Past 255 positional blocks the upper bit-planes are emptied; the gained bits, which carry the
  // mask there, must survive it.
  for (int32_t numValues : {2, 3, 5, 17}) {
    const int32_t numWords = 255 * 32 * 2 + 37;
    uint32_t seed = kSeed + static_cast<uint32_t>(numValues);
    std::mt19937_64 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", s " + std::to_string(numValues));
    ASSERT_NO_FATAL_FAILURE(CheckMaskedTrial(MakeMaskedTrial(random, numWords, numValues, 0.5)));
  }
}

}  // namespace
