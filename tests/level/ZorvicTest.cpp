/**
 * @file ZorvicTest.cpp
 * @brief The level driver and the round runner, in the configuration this test executable is built in,
 * against the written-out algorithm.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "platform/BuildConfiguration.h"
#include "tests/level/LevelFactorization.h"
#include "tests/level/LevelRunHelper.h"

namespace level_test {
namespace {

namespace configuration = level_test::FACTORIZER_CONFIGURATION;

struct Shape {
  int n, m, s, k;
};

// Every draw of each data set as a separate run: usage, basis and objective as the reference.
TEST(Zorvic, RunsMatchTheReferenceAlgorithm) {
  const uint32_t seed = 777;
  std::mt19937 random(seed);
  const Shape shapes[] = {{5, 4, 2, 2}, {6, 5, 3, 3}, {7, 6, 5, 0}, {4, 7, 5, 4}, {8, 5, 17, 3}, {3, 9, 17, 3}, {1, 3, 4, 1}, {9, 4, 3, 1}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE("n " + std::to_string(shape.n) + ", m " + std::to_string(shape.m) + ", s " + std::to_string(shape.s) +
                 ", k " + std::to_string(shape.k) + ", seed " + std::to_string(seed));
    const Rows data = RandomData(random, shape.n, shape.m, shape.s);
    std::vector<int> draws;
    for (int i = 0; i < shape.n; ++i) draws.push_back(i);
    const std::vector<Factorization> results = configuration::RunEach(data, shape.k, shape.s, draws, 0);
    for (size_t d = 0; d < draws.size(); ++d) {
      EXPECT_EQ(results[d], ReferenceRun(data, shape.k, shape.s, draws[d])) << "first row " << draws[d];
    }
  }
}

TEST(Zorvic, NoFactorsAndZeroData) {
  const Rows data = {{0, 2, 1}, {2, 2, 0}};
  // k = 0: nothing is reconstructed, the objective is the sum of the data over s - 1.
  const Factorization none = configuration::RunEach(data, 0, 3, {1}, 0)[0];
  EXPECT_EQ(none.objective, 7.0 / 2);
  EXPECT_TRUE(none.usage.empty());
  EXPECT_TRUE(none.basis.empty());

  const Factorization zero = configuration::RunEach({{0, 0, 0}, {0, 0, 0}}, 2, 4, {0}, 0)[0];
  EXPECT_EQ(zero.objective, 0.0);
  EXPECT_EQ(zero.usage, std::vector<int>(4, 0));
  EXPECT_EQ(zero.basis, std::vector<int>(6, 0));
}

std::string FormatObjective(double objective) {
  std::ostringstream text;
  text << objective;
  return text.str();
}

// Data whose runs from different first rows end with different objectives, found by a seeded
// search so that the round lines can show a better, a worse and an equal round.
TEST(RandomizationRoundRunner, MarksOnlyStrictImprovementsAndKeepsTheFirstBest) {
  std::mt19937 random(31337);
  Rows data;
  std::vector<double> objectives;
  int worse = -1, better = -1;
  for (int attempt = 0; attempt < 200 && better < 0; ++attempt) {
    data = RandomData(random, 6, 5, 4);
    objectives.clear();
    for (int row = 0; row < 6; ++row) objectives.push_back(ReferenceRun(data, 2, 4, row).objective);
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b)
        if (objectives[a] > objectives[b]) worse = a, better = b;
  }
  ASSERT_GE(better, 0) << "no data set with two different objectives found";
  const std::vector<int> draws = {worse, better, better, worse};
  const RoundsResult result = configuration::RunRounds(data, 2, 4, draws, 0);
  const std::string expectedLines = "Iteration 0: " + FormatObjective(objectives[worse]) + " (best so far)\n" +
                                    "Iteration 1: " + FormatObjective(objectives[better]) + " (best so far)\n" +
                                    "Iteration 2: " + FormatObjective(objectives[better]) + "\n" +
                                    "Iteration 3: " + FormatObjective(objectives[worse]) + "\n";
  EXPECT_EQ(result.roundLines, expectedLines);
  EXPECT_EQ(result.best, ReferenceRun(data, 2, 4, better));
  EXPECT_EQ(result.numDrawsTaken, 4) << "one draw per round";

  const RoundsResult noRounds = configuration::RunRounds(data, 2, 4, {}, 0);
  EXPECT_EQ(noRounds.roundLines, "");
  EXPECT_EQ(noRounds.best.objective, -1.0) << "no round: the objective is left alone";
}

#if defined(_OPENMP)
// The scratch is sized for the thread count at construction; raising the count afterwards must
// not let a region run with more threads than there are scratch slots.
TEST(Zorvic, RaisingTheThreadCountAfterConstructionIsSafe) {
  std::mt19937 random(4711);
  const Rows data = RandomData(random, 40, 12, 5);
  const std::vector<int> draws = {0, 17, 39};
  const std::vector<Factorization> results = configuration::RunEach(data, 4, 5, draws, 2, 16);
  for (size_t d = 0; d < draws.size(); ++d) EXPECT_EQ(results[d], ReferenceRun(data, 4, 5, draws[d])) << "first row " << draws[d];
}
#endif

}  // namespace
}  // namespace level_test
