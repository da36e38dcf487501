/**
 * @file StochasticTest.cpp
 * @brief The random source: the uniform draw below the limit, driven by the minimal-standard generator.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "level/Stochastic.h"

namespace level {
namespace {

class SeededStochastic : public Stochastic {
 public:
  SeededStochastic(int32_t limit, uint32_t seed) : Stochastic(limit, seed) {}
};

// The draw written out: state = state·48271 mod (2^31-1); x = state - 1, rejected while
// x ≥ r·scaling with scaling = 2147483645 / r; the result is x / scaling.
int32_t ReferenceDraw(uint64_t* state, int32_t limit) {
  const uint64_t scaling = 2147483645ull / static_cast<uint64_t>(limit);
  for (;;) {
    *state = *state * 48271ull % 2147483647ull;
    const uint64_t x = *state - 1;
    if (x < static_cast<uint64_t>(limit) * scaling) return static_cast<int32_t>(x / scaling);
  }
}

TEST(Stochastic, DrawsFollowTheMinimalStandardGeneratorAndUniformRejection) {
  for (int32_t limit : {1, 2, 3, 10, 1797, 1000000007}) {
    for (uint32_t seed : {1u, 12345u, 2147483646u}) {
      SeededStochastic stochastic(limit, seed);
      uint64_t state = seed;
      for (int draw = 0; draw < 200; ++draw) {
        ASSERT_EQ(stochastic.NextInt(), ReferenceDraw(&state, limit)) << "limit " << limit << ", seed " << seed << ", draw " << draw;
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
