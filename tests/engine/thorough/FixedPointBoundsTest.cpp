/**
 * @file FixedPointBoundsTest.cpp
 * @brief The thorough search skipping columns by their fixed-point bounds: the same pairs, errors
 *        and attempts as working every column, and bounds that never exceed the recomputed slacks.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/PackedFactorizationProblem.h"
#include "engine/thorough/LocalSearch.h"
#include "engine/thorough/ThoroughSearch.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"

namespace {

struct Shape {
  int32_t n, m, s, k;
  bool binaryUsage;
  double missingShare;  // 0: every cell observed
};

// s = 2, 3, 5 and 17 (fields straddling words for 3 and 17), binary usage, missing cells.
const Shape kShapes[] = {{60, 45, 2, 4, false, 0.0}, {40, 50, 3, 3, false, 0.0}, {45, 30, 5, 4, false, 0.0},
                         {24, 20, 17, 3, false, 0.0}, {40, 35, 5, 3, true, 0.0}, {50, 40, 2, 4, false, 0.4},
                         {35, 30, 3, 3, false, 0.3}};

struct Result {
  IntRows usage, basis;
  int64_t error;
  ThoroughSearch::Statistics statistics;
};

Result Improve(const Shape& shape, const IntRows& data, const IntRows& observed, const IntRows& usage,
               const IntRows& basis, LocalSearch::Skipping skipping, LocalSearch::FixedPointCheck* check) {
  PackedProblem packed(data, shape.m, shape.s, shape.k);
  if (!observed.empty()) packed.SetObservedCells(observed);
  packed.usageMatrixTransposed = MakeMatrix(Transpose(usage, shape.k), &packed.infoN);
  packed.basisMatrix = MakeMatrix(basis, &packed.infoM);
  const PackedFactorizationProblem problem{packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &packed.infoM,
                                           &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get(),
                                           shape.binaryUsage};
  // One thread: ThoroughSearchTest compares thread counts and configurations with skipping on.
  // Skipping from vectors of any length, since these are short.
  LocalSearch::Threading threading;
  threading.minWordsForSkipping = 0;
  ThoroughSearch search(&problem, threading);
  search.SetSkipping(skipping);
  search.SetFixedPointCheck(check);
  Result result;
  result.error = search.Improve(packed.usageMatrixTransposed.get(), packed.basisMatrix.get(), nullptr, &result.statistics);
  result.usage = packed.Usage();
  result.basis = packed.Basis();
  return result;
}

// Planted pairs with noise from random starts: convergence, many re-seeding attempts (most of
// them failing and restored) and, near exact fits, the pair changes. Skipping must change
// nothing, every bound must stay at or below its column's recomputed slack, and the skipping must
// actually happen (else the test would show nothing).
TEST(FixedPointBounds, SameSearchAsWorkingEveryColumnAndBoundsBelowTheSlacks) {
  std::mt19937 generator(4242);
  int64_t numSkipped = 0;
  for (const Shape& shape : kShapes) {
    for (uint64_t seed : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "n=" << shape.n << " m=" << shape.m << " s=" << shape.s << " k=" << shape.k
                                      << " binary=" << shape.binaryUsage << " missing=" << shape.missingShare
                                      << " seed=" << seed);
      const PlantedPair pair = PlantPair(seed * 31 + shape.s, shape.n, shape.m, shape.s, shape.k, 0.05, 0.3);
      std::mt19937_64 observedGenerator(seed);
      const IntRows observed =
          shape.missingShare > 0 ? RandomObserved(observedGenerator, shape.n, shape.m, shape.missingShare) : IntRows{};
      const IntRows usage = RandomStart(generator, shape.n, shape.k, shape.s, shape.binaryUsage, 0.3);
      const IntRows basis = RandomStart(generator, shape.k, shape.m, shape.s, false, 0.3);

      const Result reference = Improve(shape, pair.data, observed, usage, basis, LocalSearch::Skipping::kNone, nullptr);
      LocalSearch::FixedPointCheck check;
      const Result skipping =
          Improve(shape, pair.data, observed, usage, basis, LocalSearch::Skipping::kFixedPointBounds, &check);
      EXPECT_EQ(skipping.usage, reference.usage);
      EXPECT_EQ(skipping.basis, reference.basis);
      EXPECT_EQ(skipping.error, reference.error);
      EXPECT_EQ(skipping.error, PlainMaxMinError(pair.data, skipping.usage, skipping.basis, observed));
      EXPECT_EQ(skipping.statistics.numAttempts, reference.statistics.numAttempts);
      EXPECT_EQ(skipping.statistics.numKept, reference.statistics.numKept);
      EXPECT_LE(skipping.error, skipping.statistics.startError);
      EXPECT_GT(check.numSweeps, 0);
      EXPECT_EQ(check.numFailures, 0);
      numSkipped += check.numColumnsSkipped;
    }
  }
  EXPECT_GT(numSkipped, 0);
}

}  // namespace
