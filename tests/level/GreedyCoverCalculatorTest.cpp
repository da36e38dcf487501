/**
 * @file GreedyCoverCalculatorTest.cpp
 * @brief The greedy cover update, in the configuration this test executable is built in.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "level/BitPositionMapper.h"
#include "level/DiscreteFactorMatrix.h"
#include "level/DiscreteVector.h"
#include "level/DiscreteVectorBitwiseAndExecutorChunked.h"
#include "level/DiscreteVectorScalarProductCalculator.h"
#include "level/DiscreteVectorSupremumCalculator.h"
#include "level/DiscreteVectorValueGetter.h"
#include "level/DiscreteVectorValueSetter.h"
#include "level/GreedyCoverCalculator.h"
#include "tests/level/LevelFactorization.h"
#include "tests/level/LevelLayoutReference.h"

namespace level {
namespace {

// The algebra objects a greedy cover needs for one k and s.
struct GreedyFixture {
  GreedyFixture(int k, int s)
      : k(k), s(s), numWords(BitPositionMapper::WordCountForBits(k * (s - 1))),
        executor(numWords / 2, numWords % 2), supremum(k, s), scalarProduct(&executor, &supremum, k, s),
        setter(k, s), getter(k, s), greedy(&scalarProduct, &setter, k, s) {}

  std::unique_ptr<DiscreteFactorMatrix> MakeMatrix(const level_test::Rows& rows) {
    auto matrix = std::make_unique<DiscreteFactorMatrix>(k, static_cast<int>(rows.size()), s);
    for (size_t i = 0; i < rows.size(); ++i)
      for (int l = 0; l < k; ++l) setter.SetValue(matrix->vectors[i], l, rows[i][l]);
    return matrix;
  }
  std::vector<int> Read(const DiscreteVector* vector) {
    std::vector<int> values(k);
    for (int l = 0; l < k; ++l) values[l] = getter.GetValue(vector, l);
    return values;
  }

  int k, s, numWords;
  DiscreteVectorBitwiseAndExecutorChunked executor;
  DiscreteVectorSupremumCalculator supremum;
  DiscreteVectorScalarProductCalculator scalarProduct;
  DiscreteVectorValueSetter setter;
  DiscreteVectorValueGetter getter;
  GreedyCoverCalculator greedy;
};

// Both evaluations of the greedy rule; every test runs each.
using Evaluation = void (GreedyCoverCalculator::*)(const int*, int32_t, int32_t, const DiscreteFactorMatrix*, DiscreteVector*);
const struct {
  const char* name;
  Evaluation evaluation;
} kEvaluations[] = {{"fast", &GreedyCoverCalculator::CalculateGreedyCover},
                    {"literal", &GreedyCoverCalculator::CalculateGreedyCoverLiteral}};

TEST(GreedyCoverCalculator, WorkedExampleAndZeroData) {
  for (const auto& evaluation : kEvaluations) {
    SCOPED_TRACE(evaluation.name);
    // k = 2, s = 3, data (2, 1), other vectors (2, 0) and (0, 1): the first pass raises element 0
    // to 2, the second element 1 to 1 (value 2 ties and loses), the third finds nothing.
    GreedyFixture fixture(2, 3);
    auto other = fixture.MakeMatrix({{2, 0}, {0, 1}});
    DiscreteVector optimized(4);
    optimized.entries[0] = ~0ull;  // whatever it held is overwritten
    const int data[] = {2, 1};
    (fixture.greedy.*evaluation.evaluation)(data, 2, 3, other.get(), &optimized);
    EXPECT_EQ(fixture.Read(&optimized), (std::vector<int>{2, 1}));
    EXPECT_EQ(optimized.entries[0], level_test::ReferenceEncode({2, 1}, 3)[0]) << "tail bits must be clear";

    const int zeros[] = {0, 0};
    (fixture.greedy.*evaluation.evaluation)(zeros, 2, 3, other.get(), &optimized);
    EXPECT_EQ(fixture.Read(&optimized), (std::vector<int>{0, 0}));
  }
}

// Seeded random problems against the written-out rule, from every thread of a region as large
// as the calculator's scratch allows (one thread in the serial configuration).
TEST(GreedyCoverCalculator, AgreesWithTheReferenceRuleFromEveryThread) {
  const uint32_t seed = 5150;
  std::mt19937 random(seed);
  const struct { int k, s, length; } shapes[] = {{1, 2, 5}, {2, 3, 4}, {3, 5, 7}, {5, 17, 9}, {4, 4, 12}, {33, 3, 6}, {0, 4, 3}, {6, 9, 0}};
  for (const auto& shape : shapes) {
    for (const auto& evaluation : kEvaluations) {
      SCOPED_TRACE(std::string(evaluation.name) + ", k " + std::to_string(shape.k) + ", s " + std::to_string(shape.s) +
                   ", seed " + std::to_string(seed));
      GreedyFixture fixture(shape.k, shape.s);
      const level_test::Rows otherRows = RandomData(random, shape.length, shape.k, shape.s);
      auto other = fixture.MakeMatrix(otherRows);
      const int numProblems = 24;
      const level_test::Rows dataVectors = RandomData(random, numProblems, shape.length, shape.s);
      std::vector<std::unique_ptr<DiscreteVector>> results;
      for (int p = 0; p < numProblems; ++p) results.push_back(std::make_unique<DiscreteVector>(shape.k * (shape.s - 1)));
#if defined(_OPENMP)
#pragma omp parallel for schedule(static, 1) num_threads(fixture.greedy.GetNumThreadSlots())
#endif
      for (int p = 0; p < numProblems; ++p) {
        (fixture.greedy.*evaluation.evaluation)(dataVectors[p].data(), shape.length, shape.s, other.get(), results[p].get());
      }
      for (int p = 0; p < numProblems; ++p) {
        ASSERT_EQ(fixture.Read(results[p].get()), ReferenceGreedyCover(dataVectors[p], Transpose(otherRows, shape.k), shape.s, false).values)
            << "problem " << p;
      }
    }
  }
}

TEST(GreedyCoverCalculator, UsesOnlyTheFirstDataVectorLengthVectorsAndValuesBelowTheBound) {
  for (const auto& evaluation : kEvaluations) {
    SCOPED_TRACE(evaluation.name);
    GreedyFixture fixture(2, 5);
    auto other = fixture.MakeMatrix({{4, 0}, {0, 4}, {4, 4}});
    DiscreteVector optimized(8);
    const int data[] = {4, 0, 4};
    (fixture.greedy.*evaluation.evaluation)(data, 2, 5, other.get(), &optimized);  // vector 2 is not looked at
    EXPECT_EQ(fixture.Read(&optimized), (std::vector<int>{4, 0}));
    (fixture.greedy.*evaluation.evaluation)(data, 2, 3, other.get(), &optimized);  // values up to 2 only
    EXPECT_EQ(fixture.Read(&optimized), (std::vector<int>{2, 0}));
  }
}

}  // namespace
}  // namespace level
