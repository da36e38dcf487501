/**
 * @file ScriptedLevelStochastic.h
 * @brief level-factorizer's random source with a fixed script of draws, for the tests.
 *
 * The level engine's twin of ScriptedStochastic: NextInt returns the scripted rows in order; a
 * draw past the end is a test failure (GoogleTest) and returns row 0. The level driver takes
 * ownership of its random source and deletes it, so the count of draws can also be kept in a
 * counter that the caller owns.
 */
#ifndef TESTS_SUPPORT_SCRIPTED_LEVEL_STOCHASTIC_H
#define TESTS_SUPPORT_SCRIPTED_LEVEL_STOCHASTIC_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "level/Stochastic.h"

class ScriptedLevelStochastic : public level::Stochastic {
 public:
  /// numDrawsTaken, when given, is incremented on every draw and must outlive the source.
  ScriptedLevelStochastic(int32_t upperLimitExclusive, std::vector<int32_t> draws, int* numDrawsTaken = nullptr)
      : Stochastic(upperLimitExclusive, 1u), draws(std::move(draws)), numDrawsTaken(numDrawsTaken) {}

  int32_t NextInt() override {
    if (numDrawsMade >= draws.size()) {
      ADD_FAILURE() << "more draws than scripted (" << draws.size() << ")";
      return 0;
    }
    if (numDrawsTaken != nullptr) ++*numDrawsTaken;
    return draws[numDrawsMade++];
  }

  size_t NumDrawsMade() const { return numDrawsMade; }

 private:
  std::vector<int32_t> draws;  ///< the rows handed out, in order; each 0..upperLimitExclusive-1
  size_t numDrawsMade = 0;     ///< draws taken so far, at most draws.size()
  int* numDrawsTaken;          ///< the caller's counter of draws, or null
};

#endif
