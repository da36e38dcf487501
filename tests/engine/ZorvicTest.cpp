/**
 * @file ZorvicTest.cpp
 * @brief Alternating optimization: edge cases and whole runs against the reference model.
 */
#include "engine/Zorvic.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/GreedyCoverCalculator.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/ReferenceFactorization.h"
#include "tests/support/ScriptedStochastic.h"

namespace {

struct ZorvicOutcome {
  IntRows usage, basis;
  double objective;
};

using Evaluation = GreedyCoverCalculator::CandidateEvaluation;

// Packs the data, runs one optimization from the scripted first row and unpacks the resulting
// pair. The expectations inside it therefore hold for each test that calls it, edge cases
// included.
ZorvicOutcome RunZorvic(const IntRows& data, int32_t m, int32_t s, int32_t k, int32_t draw, bool binaryUsage,
                        Evaluation evaluation = Evaluation::Fast) {
  PackedProblem problem(data, m, s, k);
  // Leftovers in the output matrices must not matter.
  for (int32_t l = 0; l < k; ++l) {
    // The matrix is transposed: factor l is the row and data row i the column, hence infoN. The
    // modulus keeps each leftover within 0..s-1, and most are nonzero, so an entry the run fails
    // to write can show up in the result.
    for (int32_t i = 0; i < problem.n; ++i) problem.usageMatrixTransposed->SetValue(l, i, (i + l) % s, &problem.infoN);
  }
  ScriptedStochastic stochastic(problem.n, {draw});
  Zorvic zorvic(&stochastic, binaryUsage, evaluation);
  ZorvicOutcome outcome;
  // An objective is an absolute error over s-1 and so never negative; -1 remains visible if the
  // run does not write it.
  outcome.objective = -1.0;
  zorvic.Run(problem.dataMatrix.get(), problem.dataMatrixTransposed.get(), problem.usageMatrixTransposed.get(),
             problem.basisMatrix.get(), &outcome.objective, &problem.infoM, &problem.infoN, problem.rowValueMasks.get(),
             problem.columnValueMasks.get());
  // One draw is expected for k = 0 as well, where no basis row is needed.
  EXPECT_EQ(stochastic.NumDrawsMade(), 1u);
  outcome.usage = problem.Usage();
  outcome.basis = problem.Basis();
  return outcome;
}

TEST(Zorvic, EdgeCases) {
  {
    SCOPED_TRACE("all-zero data: everything 0");
    const IntRows data(5, std::vector<int32_t>(4, 0));
    ZorvicOutcome outcome = RunZorvic(data, 4, 3, 2, 3, false);
    EXPECT_EQ(outcome.objective, 0.0);
    EXPECT_EQ(outcome.usage, IntRows(5, std::vector<int32_t>(2, 0)));
    EXPECT_EQ(outcome.basis, IntRows(2, std::vector<int32_t>(4, 0)));
  }
  {
    SCOPED_TRACE("k = 0: the objective is the sum of the data over s-1");
    // With no factors the reconstruction is all 0, so the error is 1+2+0+2+2+1 = 8, and 8 / (3-1)
    // = 4.0. Binary usage cannot change this, as there is no usage to restrict.
    const IntRows data = {{1, 2, 0}, {2, 2, 1}};
    EXPECT_EQ(RunZorvic(data, 3, 3, 0, 1, false).objective, 4.0);
    EXPECT_EQ(RunZorvic(data, 3, 3, 0, 1, true).objective, 4.0);
  }
  {
    SCOPED_TRACE("m = 0: nothing to reconstruct");
    // Three rows without columns: any usage would give error 0, yet the run has to clear the
    // leftovers to 0.
    const IntRows data(3, std::vector<int32_t>());
    ZorvicOutcome outcome = RunZorvic(data, 0, 4, 2, 0, false);
    EXPECT_EQ(outcome.objective, 0.0);
    EXPECT_EQ(outcome.usage, IntRows(3, std::vector<int32_t>(2, 0)));
  }
  {
    SCOPED_TRACE("a data set that is its own basis is reproduced exactly");
    // Row 2 is the elementwise maximum of rows 0 and 1. With those two as basis, usage 3 (s-1) on
    // both gives {3, 2, 1}, so k = 2 is enough for error 0.
    const IntRows data = {{3, 0, 1}, {0, 2, 0}, {3, 2, 1}};
    ZorvicOutcome outcome = RunZorvic(data, 3, 4, 2, 0, false);
    EXPECT_EQ(outcome.objective, 0.0);
    EXPECT_EQ(MaxMinError(data, outcome.usage, outcome.basis), 0);
  }
}

void ExpectRunsAgreeWithTheReference(Evaluation evaluation);

// Whole runs on random problems against the plain-integer model of the alternating
// optimization: the same pair, and an objective that is the pair's max-min error over s-1.
TEST(Zorvic, AgreesWithTheReferenceOptimization) {
  // The generator is seeded anew inside each call, so both evaluations face the same 120 problems
  // and must match the same reference results.
  for (Evaluation evaluation : {Evaluation::Literal, Evaluation::Fast}) {
    SCOPED_TRACE(evaluation == Evaluation::Literal ? "literal evaluation" : "fast evaluation");
    ExpectRunsAgreeWithTheReference(evaluation);
  }
}

void ExpectRunsAgreeWithTheReference(Evaluation evaluation) {
  const uint32_t seed = 31337;
  std::mt19937 generator(seed);
  int numMultiIterationRuns = 0;
  for (int trial = 0; trial < 120; ++trial) {
    // n is at least 1, which keeps the modulus for draw defined. m and k may be 0, so the empty
    // shapes also turn up among the random problems.
    const int32_t n = 1 + static_cast<int32_t>(generator() % 12);
    const int32_t m = static_cast<int32_t>(generator() % 11);
    const int32_t s = 2 + static_cast<int32_t>(generator() % 5);
    const int32_t k = static_cast<int32_t>(generator() % (n + 1));
    const int32_t draw = static_cast<int32_t>(generator() % n);
    const bool binaryUsage = trial % 4 == 1;
    SCOPED_TRACE(testing::Message() << "seed=" << seed << " trial=" << trial << " n=" << n << " m=" << m << " s=" << s
                                    << " k=" << k << " draw=" << draw << " binary=" << binaryUsage);
    const IntRows data = RandomData(generator, n, m, s, 0.3);
    const ZorvicOutcome outcome = RunZorvic(data, m, s, k, draw, binaryUsage, evaluation);
    // Gets the same draw as the run above, so both start from the same first basis row and can be
    // compared value by value.
    const ReferenceRun reference = ReferenceAlternatingOptimization(data, m, s, k, draw, binaryUsage);
    ASSERT_EQ(outcome.usage, reference.usage);
    ASSERT_EQ(outcome.basis, reference.basis);
    // Compared without a tolerance: the integer error is converted once and divided once, so error
    // 7 at s = 4 must give exactly the double 7/3.
    ASSERT_EQ(outcome.objective, static_cast<double>(reference.error) / (s - 1));
    // Recomputes the error from the returned matrices, so an error that does not belong to this
    // pair fails even if run and reference agree on it.
    ASSERT_EQ(MaxMinError(data, outcome.usage, outcome.basis), reference.error);
    // Binary restricts the usage alone, to 0 or the top value s-1; data and basis keep all s
    // values.
    if (binaryUsage) {
      for (const auto& row : outcome.usage) {
        for (int32_t value : row) ASSERT_TRUE(value == 0 || value == s - 1) << value;
      }
    }
    if (reference.numIterations > 2) ++numMultiIterationRuns;
  }
  // The comparison only means something if runs improve over several iterations.
  EXPECT_GT(numMultiIterationRuns, 10);
}

// The usage pass against a fixed basis: every row the reference greedy cover of that row against
// the basis, the returned error the pair's max-min error, on one thread and on several; a stop
// requested beforehand stops it.
TEST(Zorvic, FitUsageToBasisIsTheReferenceUsagePass) {
  std::mt19937 generator(4242);
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t n = 1 + static_cast<int32_t>(generator() % 300);
    const int32_t m = static_cast<int32_t>(generator() % 40);
    const int32_t s = 2 + static_cast<int32_t>(generator() % 4);
    // k runs from 0 to at most 5 and never above n: for n = 1 the modulus is 2, so k is 0 or 1.
    const int32_t k = static_cast<int32_t>(generator() % std::min(n + 1, 6));
    const bool binaryUsage = trial % 3 == 1;
    // The cycles of 4 thread counts and 3 usage settings share no factor, so each thread count
    // meets both binary and full usage.
    const int32_t threads = 1 + trial % 4;
    SCOPED_TRACE(testing::Message() << "trial=" << trial << " n=" << n << " m=" << m << " s=" << s << " k=" << k
                                    << " threads=" << threads << " binary=" << binaryUsage);
    const IntRows data = RandomData(generator, n, m, s, 0.4);
    // The basis is random rather than picked from the data rows, so the pass cannot rely on a row
    // having an exact match.
    const IntRows basis = RandomData(generator, k, m, s, 0.4);
    PackedProblem problem(data, m, s, k);
    for (int32_t l = 0; l < k; ++l) {
      for (int32_t j = 0; j < m; ++j) problem.basisMatrix->SetValue(l, j, basis[l][j], &problem.infoM);
    }
    // Starts as true so that the check below proves the call itself cleared it; the stop case
    // further down starts from false for the same reason.
    bool stopped = true;
    const int64_t error = Zorvic::FitUsageToBasis(problem.dataMatrix.get(), problem.usageMatrixTransposed.get(),
                                                  problem.basisMatrix.get(), problem.rowValueMasks.get(), &problem.infoM,
                                                  &problem.infoN, binaryUsage, threads, nullptr, &stopped, 64);
    EXPECT_FALSE(stopped);
    IntRows expectedUsage;
    // The expected usage of a row depends on that row and the basis only, which is why the number
    // of threads must not alter the result.
    for (const auto& row : data) expectedUsage.push_back(ReferenceGreedyCover(row, basis, s, binaryUsage).values);
    ASSERT_EQ(problem.Usage(), expectedUsage);
    ASSERT_EQ(error, MaxMinError(data, expectedUsage, basis));
  }
  const IntRows data = {{1, 0}, {0, 1}};
  PackedProblem problem(data, 2, 2, 1);
  const std::atomic<int> stop{1};
  bool stopped = false;
  // Only the flag is checked after a stop; the returned error and the usage left behind are not
  // examined here.
  Zorvic::FitUsageToBasis(problem.dataMatrix.get(), problem.usageMatrixTransposed.get(), problem.basisMatrix.get(),
                          problem.rowValueMasks.get(), &problem.infoM, &problem.infoN, false, 1, &stop, &stopped);
  EXPECT_TRUE(stopped);
}

}  // namespace
