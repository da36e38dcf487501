/**
 * @file RandomizationRoundRunnerTest.cpp
 * @brief Round runner: the best-so-far marking, ties and runs without rounds.
 */
#include "engine/RandomizationRoundRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "engine/Zorvic.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/ReferenceFactorization.h"
#include "tests/support/RunFactorizationInConfiguration.h"
#include "tests/support/ScriptedStochastic.h"

namespace {

// The round lines and the returned pair follow from the objectives of the single rounds: a
// round is marked exactly when it is strictly better than all before, and the earliest best
// round's pair is returned. The expectation is built from independent single-round runs.
TEST(RandomizationRoundRunner, MarksStrictlyBetterRoundsAndKeepsTheEarliestBest) {
  const uint32_t seed = 5;
  std::mt19937 generator(seed);
  const int32_t n = 9, m = 7, s = 3, k = 2;
  const IntRows data = RandomData(generator, n, m, s, 0.3);
  std::map<int32_t, FactorizationOutcome> single;
  std::map<double, int> numRowsWithObjective;
  for (int32_t row = 0; row < n; ++row) {
    single[row] = parallel_configuration::RunFactorization({data, m, s, k, false, {row}}, 3);
    ++numRowsWithObjective[single[row].objective];
  }
  ASSERT_GE(numRowsWithObjective.size(), 3u) << "seed=" << seed << ": the data must give different round results";

  // Draws that give worse, better and equal rounds: every row twice, in a scrambled order.
  std::vector<int32_t> draws;
  for (int32_t row = 0; row < n; ++row) draws.push_back((row * 4) % n);
  for (int32_t row = n - 1; row >= 0; --row) draws.push_back(row);
  const FactorizationOutcome rounds = parallel_configuration::RunFactorization({data, m, s, k, false, draws}, 3);

  std::ostringstream expectedLines;
  double best = 1.7976931348623157e308;
  int32_t bestRow = -1;
  for (size_t i = 0; i < draws.size(); ++i) {
    const double objective = single[draws[i]].objective;
    expectedLines << "Iteration " << i << ": " << objective;
    if (best > objective) {
      expectedLines << " (best so far)";
      best = objective;
      bestRow = draws[i];
    }
    expectedLines << "\n";
  }
  EXPECT_EQ(rounds.roundLines, expectedLines.str());
  EXPECT_EQ(rounds.numDrawsMade, draws.size());
  EXPECT_EQ(rounds.objective, best);
  EXPECT_EQ(rounds.usageTransposedEntries, single[bestRow].usageTransposedEntries);
  EXPECT_EQ(rounds.basisEntries, single[bestRow].basisEntries);
}

TEST(RandomizationRoundRunner, EqualRoundsMarkOnlyTheFirst) {
  // k = 0: every round has the same objective, 5 / 2.
  const FactorizationOutcome outcome =
      parallel_configuration::RunFactorization({{{1, 2}, {0, 2}}, 2, 3, 0, false, {0, 1, 1}}, 2);
  EXPECT_EQ(outcome.roundLines, "Iteration 0: 2.5 (best so far)\nIteration 1: 2.5\nIteration 2: 2.5\n");
  EXPECT_EQ(outcome.objective, 2.5);
}

TEST(RandomizationRoundRunner, NoRoundsLeaveTheCallersMatricesAlone) {
  PackedProblem problem({{1, 0}, {1, 1}}, 2, 2, 1);
  problem.basisMatrix->SetValue(0, 1, 1, &problem.infoM);
  problem.usageMatrixTransposed->SetValue(0, 0, 1, &problem.infoN);
  ScriptedStochastic stochastic(2, {});
  Zorvic zorvic(&stochastic, false);
  for (int numRounds : {0, -3}) {
    std::ostringstream lines;
    RandomizationRoundRunner runner(&zorvic, &lines);
    double objective = 0.0;
    runner.Run(problem.dataMatrix.get(), problem.dataMatrixTransposed.get(), problem.usageMatrixTransposed.get(),
               problem.basisMatrix.get(), &objective, numRounds, &problem.infoM, &problem.infoN,
               problem.rowValueMasks.get(), problem.columnValueMasks.get());
    EXPECT_EQ(lines.str(), "");
    EXPECT_EQ(objective, 1.7976931348623157e308);
    EXPECT_EQ(problem.Basis(), (IntRows{{0, 1}}));
    EXPECT_EQ(problem.Usage(), (IntRows{{1}, {0}}));
  }
  EXPECT_EQ(stochastic.NumDrawsMade(), 0u);
}

}  // namespace
