/**
 * @file SerialParallelEqualityTest.cpp
 * @brief The parallel configuration gives the serial factorization bit for bit for every thread count.
 *
 * The parallel configuration must give the serial configuration's factorization bit for bit, for
 * any thread count, including more threads than rows or columns and s = 2, where up to 64
 * neighbouring columns written by different threads share one word.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/support/PackedProblem.h"
#include "tests/support/RunFactorizationInConfiguration.h"

namespace {

void ExpectSameOutcome(const FactorizationOutcome& serial, const FactorizationOutcome& parallel) {
  EXPECT_EQ(parallel.usageTransposedEntries, serial.usageTransposedEntries);
  EXPECT_EQ(parallel.basisEntries, serial.basisEntries);
  uint64_t serialBits, parallelBits;
  std::memcpy(&serialBits, &serial.objective, sizeof serialBits);
  std::memcpy(&parallelBits, &parallel.objective, sizeof parallelBits);
  EXPECT_EQ(parallelBits, serialBits);
  EXPECT_EQ(parallel.roundLines, serial.roundLines);
}

TEST(SerialParallelEquality, SameFactorizationForEveryThreadCount) {
  const uint32_t seed = 2026;
  std::mt19937 generator(seed);
  struct Shape {
    const char* what;
    int32_t n, m, s, k;
    bool binaryUsage;
    double zeroShare;
  };
  const Shape shapes[] = {
      {"s = 2, n and m past one word", 150, 131, 2, 6, false, 0.5},
      {"s = 3, fields straddle words", 90, 70, 3, 4, false, 0.4},
      {"s = 5 with binary usage", 70, 40, 5, 3, true, 0.3},
      {"more threads than rows and columns", 5, 3, 2, 2, false, 0.3},
  };
  for (const Shape& shape : shapes) {
    const IntRows data = RandomData(generator, shape.n, shape.m, shape.s, shape.zeroShare);
    const std::vector<int32_t> draws = {0, shape.n / 2, shape.n - 1};
    const FactorizationProblem problem{data, shape.m, shape.s, shape.k, shape.binaryUsage, draws};
    const FactorizationOutcome serial = serial_configuration::RunFactorization(problem, 1);
    for (int numThreads : {1, 2, 3, 7, 16, 64}) {
      SCOPED_TRACE(testing::Message() << shape.what << ", seed=" << seed << ", threads=" << numThreads);
      ExpectSameOutcome(serial, parallel_configuration::RunFactorization(problem, numThreads));
    }
  }
}

// A lost write is a race: repeat a small s = 2 case many times with many threads, each thread
// owning a few columns of the words it shares with its neighbours.
TEST(SerialParallelEquality, RepeatedRunsLoseNoColumnWrite) {
  const uint32_t seed = 11;
  std::mt19937 generator(seed);
  const IntRows data = RandomData(generator, 70, 66, 2, 0.5);
  const FactorizationProblem problem{data, 66, 2, 5, false, {3, 40}};
  const FactorizationOutcome serial = serial_configuration::RunFactorization(problem, 1);
  for (int repetition = 0; repetition < 20; ++repetition) {
    for (int numThreads : {7, 16, 64}) {
      SCOPED_TRACE(testing::Message() << "seed=" << seed << " repetition=" << repetition << " threads=" << numThreads);
      ExpectSameOutcome(serial, parallel_configuration::RunFactorization(problem, numThreads));
    }
  }
}

}  // namespace
