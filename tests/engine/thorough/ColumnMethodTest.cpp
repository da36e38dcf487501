/**
 * @file ColumnMethodTest.cpp
 * @brief Columns worked from their cover against the prefix and suffix ORs (the reference): the
 *        same sweeps in every field, the same convergence with skipping and its debug check, on
 *        one thread and on four.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/PackedFactorizationProblem.h"
#include "engine/thorough/LocalSearch.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"
#include "tests/support/ReferenceFactorization.h"

namespace {

struct Shape {
  int32_t n, m, s, k;
  bool binaryUsage;
  double missingShare;  // 0: every cell observed
};

// s = 2, 3, 5, 17 take the cover kernels (fields aligned to words), s = 4 and 6 the candidate
// kernels after others is written out; vectors of at most four words and longer ones (the wide
// kernels' register passes and their short-vector fallback); binary usage; missing cells. The
// short top-only columns (s = 2 or binary usage, vectors of 2 or 4 words) come with and without
// missing cells for both lengths: 2 words in the first shape's rows and columns and the last
// shape's usage rows, 4 words in the 200 x 150 and 150 x 60 shapes' vectors and the usage rows
// of the s = 5 binary shapes (35 and 60 values of 4 bits).
const Shape kShapes[] = {{60, 45, 2, 4, false, 0.0},   {30, 700, 2, 5, false, 0.0}, {40, 50, 3, 3, false, 0.0},
                         {45, 300, 5, 4, false, 0.0},  {24, 100, 17, 3, false, 0.0}, {40, 35, 5, 3, true, 0.0},
                         {30, 40, 4, 4, false, 0.0},   {25, 30, 6, 3, true, 0.0},   {50, 400, 2, 4, false, 0.4},
                         {35, 120, 17, 3, false, 0.3}, {200, 150, 2, 6, false, 0.0}, {150, 60, 2, 4, false, 0.3},
                         {40, 60, 5, 3, true, 0.3},    {35, 30, 3, 3, true, 0.3}};

struct Pair {
  Pair(const Shape& shape, const IntRows& data, const IntRows& observed, const IntRows& usage, const IntRows& basis)
      : packed(data, shape.m, shape.s, shape.k) {
    if (!observed.empty()) packed.SetObservedCells(observed);
    packed.usageMatrixTransposed = MakeMatrix(Transpose(usage, shape.k), &packed.infoN);
    packed.basisMatrix = MakeMatrix(basis, &packed.infoM);
    problem = {packed.dataMatrix.get(),    packed.dataMatrixTransposed.get(), &packed.infoM, &packed.infoN,
               packed.rowValueMasks.get(), packed.columnValueMasks.get(),     shape.binaryUsage};
  }
  PackedProblem packed;
  PackedFactorizationProblem problem;
};

void ExpectSameOutcome(const LocalSearch::SweepOutcome& a, const LocalSearch::SweepOutcome& b) {
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.numChanges, b.numChanges);
  EXPECT_EQ(a.errorWithoutFactor, b.errorWithoutFactor);
  EXPECT_EQ(a.vectorErrors, b.vectorErrors);
  EXPECT_EQ(a.numColumnsSkipped, b.numColumnsSkipped);
}

class ColumnMethods : public testing::TestWithParam<int32_t> {};

TEST_P(ColumnMethods, CoverGivesTheReferenceSweepsAndConvergence) {
  LocalSearch::Threading threading;
  threading.numThreads = GetParam();
  threading.minWorkForThreads = 0;
  threading.minWordsForSkipping = 0;
  std::mt19937 generator(777);
  int64_t numChanges = 0;
  int64_t numSkipped = 0;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(testing::Message() << "n=" << shape.n << " m=" << shape.m << " s=" << shape.s << " k=" << shape.k
                                    << " binary=" << shape.binaryUsage << " missing=" << shape.missingShare);
    const PlantedPair planted = PlantPair(shape.n * 7 + shape.s, shape.n, shape.m, shape.s, shape.k, 0.05, 0.3);
    const IntRows observed =
        shape.missingShare > 0 ? RandomObserved(generator, shape.n, shape.m, shape.missingShare) : IntRows{};
    const IntRows usage = RandomStart(generator, shape.n, shape.k, shape.s, shape.binaryUsage, 0.4);
    const IntRows basis = RandomStart(generator, shape.k, shape.m, shape.s, false, 0.4);
    Pair reference(shape, planted.data, observed, usage, basis);
    Pair cover(shape, planted.data, observed, usage, basis);
    LocalSearch referenceSearch(&reference.problem, threading);
    LocalSearch coverSearch(&cover.problem, threading);
    referenceSearch.SetColumnMethod(LocalSearch::ColumnMethod::kPrefixSuffix);
    coverSearch.SetColumnMethod(LocalSearch::ColumnMethod::kCover);

    // Two plain sweeps each way from the random start (many changes per column).
    for (int32_t round = 0; round < 2; ++round) {
      ExpectSameOutcome(
          coverSearch.ImproveUsage(cover.packed.usageMatrixTransposed.get(), cover.packed.basisMatrix.get()),
          referenceSearch.ImproveUsage(reference.packed.usageMatrixTransposed.get(), reference.packed.basisMatrix.get()));
      const LocalSearch::SweepOutcome basisSweep =
          coverSearch.ImproveBasis(cover.packed.usageMatrixTransposed.get(), cover.packed.basisMatrix.get());
      ExpectSameOutcome(basisSweep, referenceSearch.ImproveBasis(reference.packed.usageMatrixTransposed.get(),
                                                                 reference.packed.basisMatrix.get()));
      numChanges += basisSweep.numChanges;
      ASSERT_EQ(cover.packed.Usage(), reference.packed.Usage());
      ASSERT_EQ(cover.packed.Basis(), reference.packed.Basis());
    }

    // Convergence with skipping (slack bounds from the cover's candidate errors), checked after
    // every sweep by the reference method.
    LocalSearch::FixedPointCheck check;
    coverSearch.SetFixedPointCheck(&check);
    LocalSearch::Memory coverMemory(&cover.problem, shape.k);
    LocalSearch::Memory referenceMemory(&reference.problem, shape.k);
    for (const bool basisFirst : {false, true}) {
      const int64_t coverError = coverSearch.Converge(cover.packed.usageMatrixTransposed.get(),
                                                      cover.packed.basisMatrix.get(), 50, nullptr, basisFirst, &coverMemory);
      const int64_t referenceError =
          referenceSearch.Converge(reference.packed.usageMatrixTransposed.get(), reference.packed.basisMatrix.get(), 50,
                                   nullptr, basisFirst, &referenceMemory);
      EXPECT_EQ(coverError, referenceError);
      EXPECT_EQ(coverError, PlainMaxMinError(planted.data, cover.packed.Usage(), cover.packed.Basis(), observed));
      ASSERT_EQ(cover.packed.Usage(), reference.packed.Usage());
      ASSERT_EQ(cover.packed.Basis(), reference.packed.Basis());
    }
    EXPECT_GT(check.numSweeps, 0);
    EXPECT_EQ(check.numFailures, 0);
    numSkipped += check.numColumnsSkipped;
  }
  EXPECT_GT(numChanges, 0);
  EXPECT_GT(numSkipped, 0);
}

INSTANTIATE_TEST_SUITE_P(OneAndFourThreads, ColumnMethods, testing::Values(1, 4));

}  // namespace
