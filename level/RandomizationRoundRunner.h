/**
 * @file RandomizationRoundRunner.h
 * @brief Runs the level driver a number of times and keeps the best factorization.
 *
 * Every round goes to the shared RoundReporter (run/RoundReporter.h), which prints
 * "Iteration i: <objective>" with " (best so far)" when the objective is strictly below every
 * earlier one (the first round with a pair always is) and keeps the record; a round it names the
 * best has its matrices copied into the caller's.
 *
 * The RunControl (run/RunControl.h) sets the number of rounds, a deadline after which no round
 * starts, a stop flag polled inside the driver's regions, a progress callback and the thread count
 * of the regions (see ThreadCountChooser for the precedence; the driver caps it further); the runner
 * fills in one RoundRecord per started round and `interrupted`. A round cut short by a stop keeps
 * its last accepted pair, prints its line and competes for the best; a round stopped before any
 * accepted pair prints nothing. The rounds run one after the other on the calling thread (the
 * driver owns its factor matrices, so one round at a time).
 */
#ifndef LEVEL_RANDOMIZATION_ROUND_RUNNER_H
#define LEVEL_RANDOMIZATION_ROUND_RUNNER_H

#include <cstdint>
#include <iostream>

#include "level/IntegerMatrixLayout.h"
#include "platform/BuildConfiguration.h"
#include "run/RunControl.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

class Zorvic;

class RandomizationRoundRunner {
 public:
  /// zorvic is not owned; the round lines go to `output` (standard output unless a test says otherwise).
  RandomizationRoundRunner(Zorvic* zorvic, int32_t n, int32_t m, int32_t k, std::ostream* output = &std::cout);
  RandomizationRoundRunner(const RandomizationRoundRunner&) = delete;
  RandomizationRoundRunner& operator=(const RandomizationRoundRunner&) = delete;
  virtual ~RandomizationRoundRunner();

  /// The best of numRandomizationRounds factorizations into usageMatrix (n × k) and
  /// basisMatrixTransposed (m × k), its objective into *objectiveMeasure (unchanged when no round
  /// beats the largest finite double, for instance with no rounds at all).
  void Run(IntegerMatrix usageMatrix, IntegerMatrix basisMatrixTransposed, double* objectiveMeasure,
           int32_t numRandomizationRounds);

  /// The rounds runControl asks for (not owned, non-null; its outcome fields are replaced), with
  /// the same results and lines; *objectiveMeasure unchanged when no round has a pair.
  void Run(IntegerMatrix usageMatrix, IntegerMatrix basisMatrixTransposed, double* objectiveMeasure,
           RunControl* runControl);

  /// The least work per thread of the driver's regions (Zorvic::RoundControl); tests lower it so
  /// that small problems run their regions on several threads.
  void SetMinWorkPerThreadOfRegions(int64_t minWorkPerThread) { minWorkPerThreadOfRegions = minWorkPerThread; }

 private:
  Zorvic* zorvic;        ///< not owned
  int32_t n;             ///< data rows
  int32_t m;             ///< data columns
  int32_t k;             ///< factors
  std::ostream* output;  ///< where the round lines go; not owned
  int64_t minWorkPerThreadOfRegions;  ///< handed to every round, > 0
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
