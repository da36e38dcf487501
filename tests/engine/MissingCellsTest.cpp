/**
 * @file MissingCellsTest.cpp
 * @brief The default engine with observed-cell masks: the greedy cover counts observed cells only
 *        (it equals the plain model run on the observed cells alone), the rounds' objective is the
 *        plain error over observed cells, serial = parallel, and a mask that marks every cell
 *        observed changes nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

#include "engine/GreedyCoverCalculator.h"
#include "engine/RandomizationRoundRunner.h"
#include "engine/Zorvic.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"
#include "tests/support/ReferenceFactorization.h"
#include "tests/support/RunFactorizationInConfiguration.h"

namespace {

std::vector<int32_t> KeepObserved(const std::vector<int32_t>& values, const std::vector<int32_t>& observed) {
  std::vector<int32_t> kept;
  for (size_t j = 0; j < values.size(); ++j) {
    if (observed[j] != 0) kept.push_back(values[j]);
  }
  return kept;
}

// The masked update is the plain update of the observed cells alone: the reference model given
// only those cells must choose the same values and reach the same error, in both evaluations, for
// lengths whose fields straddle words and s up to 17.
TEST(MissingCells, GreedyCoverEqualsTheModelOnTheObservedCellsAlone) {
  const uint32_t seed = 1812;
  std::mt19937 generator(seed);
  for (int32_t s : {2, 3, 5, 17}) {
    for (int32_t length : {1, 7, 64, 131, 300}) {
      for (double missingShare : {0.2, 0.7, 1.0}) {
        for (bool binaryOnly : {false, true}) {
          const int32_t k = 4;
          const IntRows data = RandomData(generator, 1, length, s, 0.3);
          const IntRows factorRows = RandomData(generator, k, length, s, 0.3);
          const IntRows observed = RandomObserved(generator, 1, length, missingShare);
          IntRows keptRows;
          for (const auto& row : factorRows) keptRows.push_back(KeepObserved(row, observed[0]));
          const ReferenceCover reference = ReferenceGreedyCover(KeepObserved(data[0], observed[0]), keptRows, s, binaryOnly);

          // One data vector of `length` values, its mask, the k factor rows and a column to write.
          PackedProblem packed(data, length, s, 1);
          packed.SetObservedCells(observed);
          auto other = MakeMatrix(factorRows, &packed.infoM);
          DiscreteVectorStorageInfo columnInfo(1, s);
          for (auto evaluation : {GreedyCoverCalculator::CandidateEvaluation::Fast,
                                  GreedyCoverCalculator::CandidateEvaluation::Literal}) {
            SCOPED_TRACE(testing::Message() << "seed=" << seed << " s=" << s << " length=" << length << " missing="
                                            << missingShare << " binary=" << binaryOnly << " literal="
                                            << (evaluation == GreedyCoverCalculator::CandidateEvaluation::Literal));
            GreedyCoverCalculator calculator(evaluation);
            DiscreteMatrix column(k, 1, &columnInfo);
            const int32_t error = calculator.CalculateGreedyCover(
                packed.dataMatrix->GetPointerToRow(0, &packed.infoM), &column, other.get(), 0,
                packed.rowValueMasks.get(), &packed.infoM, &columnInfo, binaryOnly,
                packed.observedCells->GetPointerToRow(0, &packed.infoM));
            std::vector<int32_t> values;
            for (int32_t l = 0; l < k; ++l) values.push_back(column.GetValue(l, 0, &columnInfo));
            EXPECT_EQ(values, reference.values);
            EXPECT_EQ(error, reference.error);
          }
        }
      }
    }
  }
}

FactorizationOutcome RunWithObserved(const IntRows& data, const IntRows& observed, int32_t s, int32_t k, int numThreads,
                                     bool serial) {
  const int32_t n = static_cast<int32_t>(data.size()), m = static_cast<int32_t>(data[0].size());
  const FactorizationProblem problem{data, m, s, k, false, {0, n / 2, n - 1}, observed};
  return serial ? serial_configuration::RunFactorization(problem, 1)
                : parallel_configuration::RunFactorization(problem, numThreads);
}

// The objective of the best round is the plain error over observed cells of the pair it returns
// (divided by s - 1), and the parallel configuration gives the serial result bit for bit.
TEST(MissingCells, RoundsCountObservedCellsOnlyAndSerialEqualsParallel) {
  const uint32_t seed = 1813;
  std::mt19937 generator(seed);
  const struct {
    int32_t n, m, s, k;
    double missingShare;
  } shapes[] = {{90, 131, 2, 5, 0.5}, {70, 45, 3, 4, 0.3}, {50, 40, 5, 3, 0.8}, {40, 30, 17, 3, 0.5}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << "seed=" << seed << " s=" << shape.s << " missing=" << shape.missingShare);
    const IntRows data = RandomData(generator, shape.n, shape.m, shape.s, 0.4);
    const IntRows observed = RandomObserved(generator, shape.n, shape.m, shape.missingShare);
    const FactorizationOutcome serial = RunWithObserved(data, observed, shape.s, shape.k, 1, true);

    PackedProblem result(data, shape.m, shape.s, shape.k);
    std::memcpy(result.usageMatrixTransposed->entries, serial.usageTransposedEntries.data(),
                serial.usageTransposedEntries.size() * 8);
    std::memcpy(result.basisMatrix->entries, serial.basisEntries.data(), serial.basisEntries.size() * 8);
    const int64_t observedError = PlainMaxMinError(data, result.Usage(), result.Basis(), observed);
    EXPECT_EQ(serial.objective, static_cast<double>(observedError) / (shape.s - 1));

    for (int numThreads : {1, 3, 8}) {
      SCOPED_TRACE(testing::Message() << "threads=" << numThreads);
      const FactorizationOutcome parallel = RunWithObserved(data, observed, shape.s, shape.k, numThreads, false);
      EXPECT_EQ(parallel.usageTransposedEntries, serial.usageTransposedEntries);
      EXPECT_EQ(parallel.basisEntries, serial.basisEntries);
      EXPECT_EQ(parallel.objective, serial.objective);
      EXPECT_EQ(parallel.roundLines, serial.roundLines);
    }
  }
}

// A mask in which every cell is observed runs the masked kernels on every candidate, and must
// give exactly what the unmasked engine gives.
TEST(MissingCells, EveryCellObservedGivesTheUnmaskedResult) {
  const uint32_t seed = 1814;
  std::mt19937 generator(seed);
  for (int32_t s : {2, 5}) {
    SCOPED_TRACE(testing::Message() << "seed=" << seed << " s=" << s);
    const IntRows data = RandomData(generator, 80, 70, s, 0.4);
    const IntRows allObserved(80, std::vector<int32_t>(70, 1));
    const FactorizationOutcome plain = RunWithObserved(data, {}, s, 4, 4, false);
    const FactorizationOutcome masked = RunWithObserved(data, allObserved, s, 4, 4, false);
    EXPECT_EQ(masked.usageTransposedEntries, plain.usageTransposedEntries);
    EXPECT_EQ(masked.basisEntries, plain.basisEntries);
    EXPECT_EQ(masked.roundLines, plain.roundLines);
  }
}

}  // namespace
