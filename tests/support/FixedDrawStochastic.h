/**
 * @file FixedDrawStochastic.h
 * @brief packed-factorizer's random source with every draw the same data row.
 *
 * Lets a benchmark or a fuzz target start every round from a chosen first basis row, so that runs
 * of different engine variants are comparable. Unlike ScriptedStochastic it needs no test framework.
 */
#ifndef TESTS_SUPPORT_FIXED_DRAW_STOCHASTIC_H
#define TESTS_SUPPORT_FIXED_DRAW_STOCHASTIC_H

#include <cstdint>

#include "engine/Stochastic.h"

class FixedDrawStochastic : public Stochastic {
 public:
  FixedDrawStochastic(int32_t upperLimitExclusive, int32_t draw) : Stochastic(upperLimitExclusive, 1u), draw(draw) {}
  int32_t NextInt() override { return draw; }

 private:
  int32_t draw;  ///< the row returned by every draw, 0..upperLimitExclusive-1
};

#endif
