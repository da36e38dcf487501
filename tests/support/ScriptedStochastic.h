/**
 * @file ScriptedStochastic.h
 * @brief packed-factorizer's random source with a fixed script of draws, for the tests.
 *
 * NextInt returns the scripted data row indices in order and counts the draws, so no test depends
 * on rand() or the clock. A draw past the end of the script is a test failure (reported through
 * GoogleTest, not thrown, since draws may happen inside the engine) and returns row 0.
 */
#ifndef TESTS_SUPPORT_SCRIPTED_STOCHASTIC_H
#define TESTS_SUPPORT_SCRIPTED_STOCHASTIC_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/Stochastic.h"

class ScriptedStochastic : public Stochastic {
 public:
  ScriptedStochastic(int32_t upperLimitExclusive, std::vector<int32_t> draws)
      : Stochastic(upperLimitExclusive, 1u), draws(std::move(draws)) {}

  int32_t NextInt() override {
    if (numDrawsMade >= draws.size()) {
      ADD_FAILURE() << "more draws than scripted (" << draws.size() << ")";
      return 0;
    }
    return draws[numDrawsMade++];
  }

  size_t NumDrawsMade() const { return numDrawsMade; }

 private:
  std::vector<int32_t> draws;  ///< the rows handed out, in order; each 0..upperLimitExclusive-1
  size_t numDrawsMade = 0;     ///< draws taken so far, at most draws.size()
};

#endif
