/**
 * @file ScriptedStochastic.h
 * @brief A random source with a fixed script of draws.
 *
 * A random source that returns a fixed script of draws, so engine tests never depend on rand().
 */
#ifndef TESTS_ENGINE_SCRIPTED_STOCHASTIC_H
#define TESTS_ENGINE_SCRIPTED_STOCHASTIC_H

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
  std::vector<int32_t> draws;
  size_t numDrawsMade = 0;
};

#endif
