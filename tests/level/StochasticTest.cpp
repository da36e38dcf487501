/**
 * @file StochasticTest.cpp
 * @brief The random source: draws below the limit, reproducible for a seed, every index reachable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "level/Stochastic.h"

namespace level {
namespace {

class SeededStochastic : public Stochastic {
 public:
  SeededStochastic(int32_t limit, uint32_t seed) : Stochastic(limit, seed) {}
};

std::vector<int32_t> Draws(int32_t limit, uint32_t seed, int numDraws) {
  SeededStochastic stochastic(limit, seed);
  std::vector<int32_t> draws;
  for (int draw = 0; draw < numDraws; ++draw) draws.push_back(stochastic.NextInt());
  return draws;
}

// A seeded source repeats its draws exactly, different seeds give different sequences, every
// draw lies in 0..limit-1, and every row index of a small limit is drawn; for large limits the
// draws reach both ends of the range (a draw folded into a small part of it would not).
TEST(Stochastic, SeededDrawsRepeatStayInRangeAndReachEveryIndex) {
  const int numDraws = 2000;
  for (int32_t limit : {1, 2, 3, 10, 1797, 1000000007}) {
    for (uint32_t seed : {1u, 12345u, 2147483646u}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << ", seed " << seed);
      const std::vector<int32_t> draws = Draws(limit, seed, numDraws);
      EXPECT_EQ(Draws(limit, seed, numDraws), draws) << "the same seed repeats the sequence";
      if (limit > 1) {
        EXPECT_NE(Draws(limit, seed + 1, numDraws), draws) << "another seed, another sequence";
      }
      const std::set<int32_t> distinct(draws.begin(), draws.end());
      ASSERT_GE(*distinct.begin(), 0);
      ASSERT_LT(*distinct.rbegin(), limit);
      // 2000 draws miss one of 10 values with probability below 10·0.9^2000, far below 1e-80.
      if (limit <= 10) {
        EXPECT_EQ(distinct.size(), static_cast<size_t>(limit)) << "every row index is drawn";
      } else {
        EXPECT_LT(*distinct.begin(), limit / 10) << "the lowest tenth of the range is reached";
        EXPECT_GE(*distinct.rbegin(), limit - limit / 10) << "the highest tenth of the range is reached";
      }
    }
  }
}

TEST(Stochastic, DeviceSeededDrawsStayBelowTheLimit) {
  Stochastic one(1);
  Stochastic three(3);
  bool seen[3] = {false, false, false};
  for (int draw = 0; draw < 300; ++draw) {
    ASSERT_EQ(one.NextInt(), 0);
    const int32_t value = three.NextInt();
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 3);
    seen[value] = true;
  }
  // 300 draws miss a value with probability about 3·(2/3)^300, far below 1e-50.
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

}  // namespace
}  // namespace level
