/**
 * @file Stochastic.cpp
 * @brief Seeding from the random device and uniform draws.
 */
#include "level/Stochastic.h"

namespace level {

Stochastic::Stochastic(int32_t upperLimitExclusive) : generator(), distribution(0, upperLimitExclusive - 1) {
  std::random_device rd("default");
  generator.seed(rd());
}

Stochastic::Stochastic(int32_t upperLimitExclusive, uint32_t seed)
    : generator(seed), distribution(0, upperLimitExclusive - 1) {}

Stochastic::~Stochastic() = default;

int32_t Stochastic::NextInt() { return distribution(generator); }

}  // namespace level
