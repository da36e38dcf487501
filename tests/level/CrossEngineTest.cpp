/**
 * @file CrossEngineTest.cpp
 * @brief level-factorizer's engine and packed-factorizer's engine run the same greedy rule with the
 * same ties, the same initializer and the same acceptance test: from the same first rows they
 * must compute identical usage and basis matrices and objectives.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "engine/Zorvic.h"
#include "tests/level/LevelFactorization.h"
#include "tests/level/LevelRunHelper.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/ScriptedStochastic.h"

namespace level_test {
namespace {

/// packed-factorizer's engine (serial configuration): one Zorvic::Run per draw, in order, on one
/// Zorvic, in the level engine's result form.
std::vector<Factorization> RunPackedEach(const Rows& data, int m, int k, int s, const std::vector<int>& draws) {
  const PackedProblem problem(data, m, s, k);
  ScriptedStochastic stochastic(problem.n, draws);
  ::Zorvic zorvic(&stochastic, false);
  std::vector<Factorization> results;
  for (size_t round = 0; round < draws.size(); ++round) {
    PackedProblem run(data, m, s, k);  // fresh zero factor matrices for every run
    Factorization result;
    zorvic.Run(problem.dataMatrix.get(), problem.dataMatrixTransposed.get(), run.usageMatrixTransposed.get(),
               run.basisMatrix.get(), &result.objective, &problem.infoM, &problem.infoN, problem.rowValueMasks.get(),
               problem.columnValueMasks.get());
    for (const auto& row : run.Usage()) result.usage.insert(result.usage.end(), row.begin(), row.end());
    for (const auto& row : Transpose(run.Basis(), m)) result.basis.insert(result.basis.end(), row.begin(), row.end());
    results.push_back(result);
  }
  return results;
}

std::string Describe(const Rows& data, int s, int k, int firstRow) {
  std::ostringstream text;
  text << data.size() << " " << (data.empty() ? 0 : data[0].size()) << " " << s << "\n";
  for (const auto& row : data) {
    for (int value : row) text << value << " ";
    text << "\n";
  }
  text << "k = " << k << ", first row " << firstRow;
  return text.str();
}

TEST(CrossEngine, LevelAndPackedEnginesAgreeForEveryFirstRow) {
  const uint32_t seed = 1618;
  std::mt19937 random(seed);
  // The agreement must not come from runs that both engines leave empty: most runs must find a
  // pair whose error is below that of the empty reconstruction (the objective with k = 0).
  int numRuns = 0, numRunsThatReconstruct = 0;
  for (int s : {2, 3, 5, 17, 66}) {
    for (int trial = 0; trial < 30; ++trial) {
      const int n = 1 + static_cast<int>(random() % 10), m = static_cast<int>(random() % 11);
      const int kChoices[] = {0, n, 1, std::min(2, n), static_cast<int>(random() % (n + 1))};
      const int k = kChoices[trial % 5];
      Rows data = RandomData(random, n, m, s);
      if (trial % 4 == 3) {  // sparse data: many zeros, where ties are common
        for (auto& row : data)
          for (int& value : row) value = random() % 3 == 0 ? value : 0;
      }
      std::vector<int> draws;
      for (int row = 0; row < n; ++row) draws.push_back(row);
      const std::vector<Factorization> level = serial_configuration::RunEach(data, k, s, draws, 0);
      const std::vector<Factorization> packed = RunPackedEach(data, m, k, s, draws);
      int dataSum = 0;
      for (const auto& row : data)
        for (int value : row) dataSum += value;
      const double emptyObjective = static_cast<double>(dataSum) / (s - 1);
      for (int row = 0; row < n; ++row) {
        ASSERT_EQ(level[row], packed[row]) << "seed " << seed << ", data set:\n" << Describe(data, s, k, row);
        ++numRuns;
        if (packed[row].objective < emptyObjective) ++numRunsThatReconstruct;
      }
    }
  }
  EXPECT_GT(2 * numRunsThatReconstruct, numRuns) << numRunsThatReconstruct << " of " << numRuns << " runs";
}

// Larger data with structure (a few random max-min factors plus noise), so that runs go through
// several accepted iterations.
TEST(CrossEngine, LevelAndPackedEnginesAgreeOnStructuredData) {
  const uint32_t seed = 314;
  std::mt19937 random(seed);
  const struct { int n, m, s, k; } shapes[] = {{40, 30, 17, 4}, {60, 25, 5, 6}, {35, 70, 2, 5}, {30, 40, 3, 30}};
  for (const auto& shape : shapes) {
    const Rows usage = RandomData(random, shape.n, shape.k, shape.s);
    const Rows basis = RandomData(random, shape.m, shape.k, shape.s);
    Rows data(shape.n, std::vector<int>(shape.m));
    for (int i = 0; i < shape.n; ++i)
      for (int j = 0; j < shape.m; ++j) data[i][j] = random() % 10 == 0 ? static_cast<int>(random() % shape.s) : MaxMin(usage[i], basis[j]);
    const std::vector<int> draws = {0, shape.n / 2, shape.n - 1};
    const std::vector<Factorization> level = serial_configuration::RunEach(data, shape.k, shape.s, draws, 0);
    const std::vector<Factorization> packed = RunPackedEach(data, shape.m, shape.k, shape.s, draws);
    for (size_t d = 0; d < draws.size(); ++d) {
      ASSERT_EQ(level[d], packed[d]) << "seed " << seed << ", n " << shape.n << ", m " << shape.m << ", s " << shape.s
                                     << ", k " << shape.k << ", first row " << draws[d];
    }
  }
}

}  // namespace
}  // namespace level_test
