/**
 * @file ParallelRoundsRuns.h
 * @brief Whole runs of rounds (RandomizationRoundRunner::Run, as the programs call it) of both
 *        engines in both configurations, callable from one program: ParallelRoundsRuns.cpp is
 *        compiled once per configuration, and each copy defines its configuration's functions.
 */
#ifndef BENCH_PARALLEL_ROUNDS_RUNS_H
#define BENCH_PARALLEL_ROUNDS_RUNS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/BuildConfiguration.h"

inline namespace FACTORIZER_CONFIGURATION {}

/// A data matrix in plain form.
struct RoundsProblem {
  std::string name;
  int32_t n;
  int32_t m;
  int32_t s;
  std::vector<int32_t> data;  ///< n rows of m values, row-major
};

/// What to run: k factors, numRounds rounds from the first rows drawn with `seed` (the same rows
/// in every variant), numThreads threads (0: the default count; ignored by the serial build).
struct RoundsRequest {
  int32_t k;
  int32_t numRounds;
  unsigned int seed;
  int32_t numThreads;
};

/// What one timed run did.
struct RoundsRunResult {
  double seconds;          ///< the whole Run of all rounds, nothing else
  double objective;        ///< the best round's objective
  uint64_t checksum;       ///< of the printed round lines and the returned pair
  int32_t numThreadsUsed;  ///< RunControl::numThreadsUsed
};

#define BENCH_DECLARE_ROUNDS_RUNS                                                  \
  RoundsRunResult RunPackedRounds(const RoundsProblem& problem, const RoundsRequest& request); \
  RoundsRunResult RunLevelRounds(const RoundsProblem& problem, const RoundsRequest& request);

FACTORIZER_INLINE_IF_SERIAL namespace serial_configuration {
BENCH_DECLARE_ROUNDS_RUNS
}
FACTORIZER_INLINE_IF_PARALLEL namespace parallel_configuration {
BENCH_DECLARE_ROUNDS_RUNS
}

#endif
