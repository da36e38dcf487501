/**
 * @file ParallelRoundsEqualityTest.cpp
 * @brief Rounds at the same time and passes divided among threads give exactly the outcome of one
 *        thread: the same round lines, the same returned pair and objective, the same records.
 *
 * The least work per thread of a pass is lowered to one row, so that even these small problems
 * run their passes in parallel regions (the runner shares the idle threads among the last running
 * rounds) as well as several rounds at once.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "engine/RandomizationRoundRunner.h"
#include "engine/Zorvic.h"
#include "run/RunControl.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedFactorization.h"
#include "tests/support/ReferenceFactorization.h"
#include "tests/support/ScriptedStochastic.h"

namespace {

struct RoundsOutcome {
  std::string lines;
  double objective = 0.0;
  std::vector<uint64_t> usageEntries, basisEntries;
  std::vector<RoundRecord> records;
};

RoundsOutcome RunRounds(const IntRows& data, int32_t m, int32_t s, int32_t k, bool binaryUsage,
                        const std::vector<int32_t>& draws, int32_t numThreads) {
  PackedProblem problem(data, m, s, k);
  ScriptedStochastic stochastic(problem.n, draws);
  Zorvic zorvic(&stochastic, binaryUsage);
  std::ostringstream lines;
  RandomizationRoundRunner runner(&zorvic, &lines);
  runner.SetMinWorkPerThreadOfPasses(1);
  RunControl control;
  control.numRounds = static_cast<int32_t>(draws.size());
  control.numThreads = numThreads;
  RoundsOutcome outcome;
  runner.Run(problem.dataMatrix.get(), problem.dataMatrixTransposed.get(), problem.usageMatrixTransposed.get(),
             problem.basisMatrix.get(), &outcome.objective, &control, &problem.infoM, &problem.infoN,
             problem.rowValueMasks.get(), problem.columnValueMasks.get());
  outcome.lines = lines.str();
  const DiscreteMatrix& usage = *problem.usageMatrixTransposed;
  const DiscreteMatrix& basis = *problem.basisMatrix;
  outcome.usageEntries.assign(usage.entries, usage.entries + usage.numBytesUsedToRepresentAllEntries / 8);
  outcome.basisEntries.assign(basis.entries, basis.entries + basis.numBytesUsedToRepresentAllEntries / 8);
  outcome.records = control.rounds;
  return outcome;
}

IntRows Rows(const std::vector<int32_t>& values, int32_t n, int32_t m) {
  IntRows rows(n);
  for (int32_t i = 0; i < n; ++i) rows[i].assign(values.begin() + static_cast<ptrdiff_t>(i) * m, values.begin() + static_cast<ptrdiff_t>(i + 1) * m);
  return rows;
}

TEST(ParallelRounds, SameOutcomeAtEveryThreadCount) {
  std::mt19937 generator(3);
  const struct {
    const char* what;
    IntRows data;
    int32_t m, s, k;
    bool binaryUsage;
    std::vector<int32_t> draws;
  } cases[] = {
      // Repeated first rows: later rounds tie with earlier ones and must not replace them.
      {"random 37 x 29, s = 4, repeated draws", RandomData(generator, 37, 29, 4, 0.3), 29, 4, 3, false,
       {5, 5, 12, 0, 12, 36, 5, 20, 0, 36, 7, 7}},
      {"planted 80 x 50, s = 2, binary usage", Rows(PlantFactorization(4, 80, 50, 2, 5, 0.04), 80, 50), 50, 2, 5, true,
       {79, 0, 41, 3, 41, 66, 64, 0, 9}},
      {"planted 40 x 70, s = 5", Rows(PlantFactorization(5, 40, 70, 5, 4, 0.05), 40, 70), 70, 5, 4, false,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"k = 0, all rounds tie", {{1, 2}, {0, 2}, {2, 2}}, 2, 3, 0, false, {0, 1, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    const RoundsOutcome one = RunRounds(c.data, c.m, c.s, c.k, c.binaryUsage, c.draws, 1);
    ASSERT_EQ(one.records.size(), c.draws.size());
    for (int32_t numThreads : {2, 3, 16}) {
      SCOPED_TRACE(testing::Message() << c.what << ", threads=" << numThreads);
      const RoundsOutcome many = RunRounds(c.data, c.m, c.s, c.k, c.binaryUsage, c.draws, numThreads);
      EXPECT_EQ(many.lines, one.lines);
      EXPECT_EQ(many.objective, one.objective);
      EXPECT_EQ(many.usageEntries, one.usageEntries);
      EXPECT_EQ(many.basisEntries, one.basisEntries);
      ASSERT_EQ(many.records.size(), one.records.size());
      for (size_t r = 0; r < one.records.size(); ++r) {
        EXPECT_EQ(many.records[r].round, one.records[r].round);
        EXPECT_EQ(many.records[r].error, one.records[r].error);
        EXPECT_EQ(many.records[r].numIterations, one.records[r].numIterations);
        EXPECT_TRUE(many.records[r].hasPair && many.records[r].finished);
      }
    }
  }
}

// One round with its passes divided among 2, 3 and 16 threads (dynamic chunks) returns the pair
// of the reference model.
TEST(ParallelRounds, DividedPassesGiveTheReferencePair) {
  const IntRows data = Rows(PlantFactorization(9, 60, 50, 3, 4, 0.05), 60, 50);
  const ReferenceRun reference = ReferenceAlternatingOptimization(data, 50, 3, 4, 31, false);
  for (int32_t numThreads : {2, 3, 16}) {
    SCOPED_TRACE(testing::Message() << "threads=" << numThreads);
    PackedProblem problem(data, 50, 3, 4);
    ScriptedStochastic stochastic(problem.n, {});
    Zorvic zorvic(&stochastic, false);
    const std::atomic<int32_t> threadsOfPasses{numThreads};
    Zorvic::RoundControl control;
    control.threadsOfPasses = &threadsOfPasses;
    control.minWorkPerThread = 1;
    double objective = 0.0;
    zorvic.RunRound(31, problem.dataMatrix.get(), problem.dataMatrixTransposed.get(), problem.usageMatrixTransposed.get(),
                    problem.basisMatrix.get(), &objective, &problem.infoM, &problem.infoN, problem.rowValueMasks.get(),
                    problem.columnValueMasks.get(), &control);
    EXPECT_EQ(control.error, reference.error);
    EXPECT_EQ(control.numIterations, reference.numIterations - 1);
    EXPECT_EQ(problem.Usage(), reference.usage);
    EXPECT_EQ(problem.Basis(), reference.basis);
  }
}

}  // namespace
