/**
 * @file Stochastic.cpp
 * @brief Seeding from the random device and uniform draws.
 */
#include "level/Stochastic.h"

namespace level {

uint32_t Stochastic::DrawDeviceSeed() {
  std::random_device rd("default");
  return static_cast<uint32_t>(rd());
}

Stochastic::Stochastic(int32_t upperLimitExclusive) : Stochastic(upperLimitExclusive, DrawDeviceSeed()) {}

Stochastic::Stochastic(int32_t upperLimitExclusive, uint32_t seed)
    : seed(seed), generator(seed), distribution(0, upperLimitExclusive - 1) {}

Stochastic::~Stochastic() = default;

int32_t Stochastic::NextInt() { return distribution(generator); }

}  // namespace level
