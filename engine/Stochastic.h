/**
 * @file Stochastic.h
 * @brief The program's random source: integers below a fixed limit from the C library generator.
 *
 * The generator state is the process-wide state of rand(); the clock-seeded constructor seeds it
 * once per process with the calendar time in seconds, so two processes started within the same
 * second draw the same rows. Either constructor remembers the seed it used, so a run can be
 * repeated with --seed. NextInt is virtual so that tests can script the draws.
 */
#ifndef ENGINE_STOCHASTIC_H
#define ENGINE_STOCHASTIC_H

#include <cstdint>

class Stochastic {
 public:
  /// Limit n (>= 1); seeds rand() with the low 32 bits of time(nullptr).
  explicit Stochastic(int32_t upperLimitExclusive);
  /// Limit n (>= 1); seeds rand() with `seed`, for reproducible sequences.
  Stochastic(int32_t upperLimitExclusive, unsigned int seed);
  virtual ~Stochastic();

  Stochastic(const Stochastic&) = delete;
  Stochastic& operator=(const Stochastic&) = delete;

  /// rand() mod upperLimitExclusive: a value in 0..upperLimitExclusive-1. Main thread only.
  virtual int32_t NextInt();

  int32_t GetUpperLimitExclusive() const { return upperLimitExclusive; }
  /// The value rand() was seeded with.
  unsigned int GetSeed() const { return seed; }

 protected:
  int32_t upperLimitExclusive;  ///< exclusive bound of every drawn value, fixed at construction
  unsigned int seed;            ///< what srand() was given at construction
};

#endif
