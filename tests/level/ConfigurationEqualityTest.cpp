/**
 * @file ConfigurationEqualityTest.cpp
 * @brief The serial and the parallel configuration, linked into one executable, must compute the same
 * factorizations, round lines and draws for the same scripted draws at every thread count,
 * including more threads than rows or columns.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/level/LevelFactorization.h"
#include "tests/level/LevelRunHelper.h"

namespace level_test {
namespace {

TEST(LevelConfigurations, SerialAndParallelAgreeBitForBitAtEveryThreadCount) {
  const uint32_t seed = 2718;
  std::mt19937 random(seed);
  const struct { int n, m, s, k; } shapes[] = {{3, 20, 5, 2}, {23, 9, 3, 4}, {12, 17, 17, 3}, {30, 2, 2, 30}, {5, 6, 4, 0}};
  for (const auto& shape : shapes) {
    const Rows data = RandomData(random, shape.n, shape.m, shape.s);
    std::vector<int> draws;
    for (int round = 0; round < 4; ++round) draws.push_back(static_cast<int>(random() % shape.n));
    const RoundsResult serial = serial_configuration::RunRounds(data, shape.k, shape.s, draws, 0);
    const std::vector<Factorization> serialEach = serial_configuration::RunEach(data, shape.k, shape.s, draws, 0);
    for (int numThreads : {1, 2, 3, 7, 16}) {
      SCOPED_TRACE("n " + std::to_string(shape.n) + ", m " + std::to_string(shape.m) + ", s " + std::to_string(shape.s) +
                   ", k " + std::to_string(shape.k) + ", threads " + std::to_string(numThreads) + ", seed " + std::to_string(seed));
      const RoundsResult parallel = parallel_configuration::RunRounds(data, shape.k, shape.s, draws, numThreads);
      EXPECT_EQ(parallel.best, serial.best);
      EXPECT_EQ(parallel.roundLines, serial.roundLines);
      EXPECT_EQ(parallel.numDrawsTaken, serial.numDrawsTaken);
      EXPECT_EQ(parallel_configuration::RunEach(data, shape.k, shape.s, draws, numThreads), serialEach);
    }
  }
}

}  // namespace
}  // namespace level_test
