/**
 * @file ScriptedStochastic.h
 * @brief A random source that returns a fixed list of draws, in order, and counts how many were taken.
 */
#ifndef TESTS_LEVEL_SCRIPTED_STOCHASTIC_H
#define TESTS_LEVEL_SCRIPTED_STOCHASTIC_H

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "level/Stochastic.h"

namespace level_test {

class ScriptedStochastic : public level::Stochastic {
 public:
  ScriptedStochastic(int32_t limit, std::vector<int32_t> draws, int* numDrawsTaken = nullptr)
      : Stochastic(limit, 1u), draws(std::move(draws)), numDrawsTaken(numDrawsTaken) {}
  int32_t NextInt() override {
    if (next >= draws.size()) throw std::logic_error("more draws taken than scripted");
    if (numDrawsTaken != nullptr) ++*numDrawsTaken;
    return draws[next++];
  }

 private:
  std::vector<int32_t> draws;
  size_t next = 0;
  int* numDrawsTaken;
};

}  // namespace level_test

#endif
