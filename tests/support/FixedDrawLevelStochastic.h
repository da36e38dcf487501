/**
 * @file FixedDrawLevelStochastic.h
 * @brief level-factorizer's random source with every draw the same data row.
 *
 * The level engine's twin of FixedDrawStochastic, for the benchmark and the fuzz target; needs no
 * test framework.
 */
#ifndef TESTS_SUPPORT_FIXED_DRAW_LEVEL_STOCHASTIC_H
#define TESTS_SUPPORT_FIXED_DRAW_LEVEL_STOCHASTIC_H

#include <cstdint>

#include "level/Stochastic.h"

class FixedDrawLevelStochastic : public level::Stochastic {
 public:
  FixedDrawLevelStochastic(int32_t upperLimitExclusive, int32_t draw)
      : level::Stochastic(upperLimitExclusive, 1u), draw(draw) {}
  int32_t NextInt() override { return draw; }

 private:
  int32_t draw;  ///< the row returned by every draw, 0..upperLimitExclusive-1
};

#endif
