/**
 * @file Stochastic.h
 * @brief The level engine's random source: uniform data-row indices below a fixed limit.
 *
 * A minimal-standard linear congruential generator (std::minstd_rand: multiplier 48271,
 * modulus 2147483647) seeded once, at construction, with one value of the non-deterministic
 * random device opened with the token "default"; draws come from a uniform integer distribution
 * over 0 .. upperLimitExclusive - 1, which rejects rather than folds so that no index is
 * favoured. The seed is kept so that a run can be reported and repeated (--seed). NextInt is
 * virtual so that tests can script the draws.
 */
#ifndef LEVEL_STOCHASTIC_H
#define LEVEL_STOCHASTIC_H

#include <cstdint>
#include <random>

namespace level {

class Stochastic {
 public:
  /// upperLimitExclusive ≥ 1; the seed is one value of the random device.
  explicit Stochastic(int32_t upperLimitExclusive);
  /// Same generator with a given seed instead of the random device, for reproducible runs.
  Stochastic(int32_t upperLimitExclusive, uint32_t seed);
  Stochastic(const Stochastic&) = delete;
  Stochastic& operator=(const Stochastic&) = delete;
  virtual ~Stochastic();

  /// One uniform draw from 0 .. upperLimitExclusive - 1.
  virtual int32_t NextInt();

  /// The value the generator was seeded with.
  uint32_t GetSeed() const { return seed; }

  /// One value of the non-deterministic random device: the seed the first constructor uses.
  static uint32_t DrawDeviceSeed();

 private:
  uint32_t seed;                                          ///< the generator's seed
  std::minstd_rand generator;                             ///< seeded once
  std::uniform_int_distribution<int32_t> distribution;    ///< 0 .. upperLimitExclusive - 1
};

}  // namespace level

#endif
