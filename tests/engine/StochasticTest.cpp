/**
 * @file StochasticTest.cpp
 * @brief Random source: range and reproducibility for a fixed seed.
 */
#include "engine/Stochastic.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(Stochastic, DrawsStayBelowTheLimitAndRepeatForTheSameSeed) {
  for (int32_t limit : {1, 2, 7, 3186}) {
    SCOPED_TRACE(testing::Message() << "limit=" << limit << " seed=77");
    std::vector<int32_t> first, second;
    {
      Stochastic stochastic(limit, 77u);
      EXPECT_EQ(stochastic.GetUpperLimitExclusive(), limit);
      for (int i = 0; i < 2000; ++i) first.push_back(stochastic.NextInt());
    }
    {
      // The first object is already gone here, so the sequence must come from the seed and the
      // limit alone.
      Stochastic stochastic(limit, 77u);
      for (int i = 0; i < 2000; ++i) second.push_back(stochastic.NextInt());
    }
    EXPECT_EQ(first, second);
    // A set is ordered, so its first and last elements are the smallest and the largest draw.
    std::set<int32_t> distinct(first.begin(), first.end());
    EXPECT_GE(*distinct.begin(), 0);
    EXPECT_LT(*distinct.rbegin(), limit);
    // 2000 draws cannot reach all 3186 values, so full coverage is asked of the small limits only.
    if (limit <= 7) {
      EXPECT_EQ(distinct.size(), static_cast<size_t>(limit)) << "every row index can be drawn";
    }
  }
}

}  // namespace
