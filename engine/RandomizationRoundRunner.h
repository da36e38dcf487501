/**
 * @file RandomizationRoundRunner.h
 * @brief Runs the factorization a number of times and keeps the round with the best objective.
 *
 * Each round is one Zorvic::Run into the runner's own pair of matrices; the runner prints
 * "Iteration <i>: <objective>" (general notation, six significant digits), appends
 * " (best so far)" when the round is strictly better than every earlier one and then copies that
 * round's matrices into the caller's, and ends the line and flushes. Ties keep the earliest round.
 * Runs on the calling thread in both configurations; lives in the configuration namespace because
 * it drives the configuration's Zorvic.
 */
#ifndef ENGINE_RANDOMIZATION_ROUND_RUNNER_H
#define ENGINE_RANDOMIZATION_ROUND_RUNNER_H

#include <iostream>

#include "common/BuildConfiguration.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;

inline namespace FACTORIZER_CONFIGURATION {

class Zorvic;

class RandomizationRoundRunner {
 public:
  /// Keeps `zorvic` (not owned); the round lines go to `output` (not owned).
  explicit RandomizationRoundRunner(Zorvic* zorvic, std::ostream* output = &std::cout);
  virtual ~RandomizationRoundRunner();

  RandomizationRoundRunner(const RandomizationRoundRunner&) = delete;
  RandomizationRoundRunner& operator=(const RandomizationRoundRunner&) = delete;

  /// Runs numRandomizationRounds rounds. On return usageMatrixTransposed and basisMatrix hold the
  /// best round's pair and objectiveMeasure its objective; with no rounds objectiveMeasure is the
  /// largest finite double and the matrices are untouched.
  void Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
           DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
           int numRandomizationRounds, const DiscreteVectorStorageInfo* storageInfoForDataMatrix,
           const DiscreteVectorStorageInfo* storageInfoForUsageMatrix, const DiscreteMatrix* rowValueMasks,
           const DiscreteMatrix* columnValueMasks);

 private:
  Zorvic* zorvic;        ///< optimizer run once per round; not owned
  std::ostream* output;  ///< where the round lines go; not owned
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
