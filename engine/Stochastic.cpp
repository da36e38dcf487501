/**
 * @file Stochastic.cpp
 * @brief Seeding and drawing with srand/rand.
 */
#include "engine/Stochastic.h"

#include <cstdlib>
#include <ctime>

// Seeds the C library generator on construction and reduces each draw by modulo; because that
// state is process-wide, constructing a second object restarts the first one's sequence too.
Stochastic::Stochastic(int32_t upperLimitExclusive)
    : Stochastic(upperLimitExclusive, static_cast<unsigned int>(std::time(nullptr))) {}

Stochastic::Stochastic(int32_t upperLimitExclusive, unsigned int seed) : upperLimitExclusive(upperLimitExclusive), seed(seed) {
  std::srand(seed);
}

Stochastic::~Stochastic() = default;

int32_t Stochastic::NextInt() { return std::rand() % upperLimitExclusive; }
