/**
 * @file ThoroughRoundRunner.h
 * @brief The round loop of --thorough: each round is one alternating factorization followed by
 *        the thorough search on its pair; the best round is kept.
 *
 * A round runs Zorvic::Run (one draw of the random source, the same start the default mode
 * would have in that round) into the runner's own pair, then ThoroughSearch::Improve on it, and
 * prints "Iteration <i>: <objective>" (general notation, six significant digits) with
 * " (best so far)" when the round is strictly better than every earlier one, whose pair is then
 * copied into the caller's matrices; ties keep the earliest round. The objective is the improved
 * pair's error / (s-1), so the lines have the default mode's format. A round that reaches error 0
 * ends the run: no later round could be strictly better.
 *
 * RunControl: numRounds rounds at most; no round starts after the deadline or once a stop is
 * requested, and a running thorough search polls both before every sweep and keeps its best pair
 * so far. One RoundRecord per started round (finished false when a stop request cut it short);
 * interrupted is set when a stop request ended the run before numRounds rounds. In the parallel
 * configuration a positive numThreads sets the OpenMP thread count for the run. The result
 * depends only on the draws: the same at every thread count and in both configurations.
 */
#ifndef ENGINE_THOROUGH_ROUND_RUNNER_H
#define ENGINE_THOROUGH_ROUND_RUNNER_H

#include <cstdint>
#include <iostream>

#include "common/BuildConfiguration.h"
#include "common/RunControl.h"
#include "engine/PackedFactorizationProblem.h"

class DiscreteMatrix;

inline namespace FACTORIZER_CONFIGURATION {

class Zorvic;

class ThoroughRoundRunner {
 public:
  /// Keeps `zorvic` and `output` (not owned); round lines go to `output`.
  ThoroughRoundRunner(Zorvic* zorvic, std::ostream* output = &std::cout);
  virtual ~ThoroughRoundRunner();

  ThoroughRoundRunner(const ThoroughRoundRunner&) = delete;
  ThoroughRoundRunner& operator=(const ThoroughRoundRunner&) = delete;

  /// Runs the rounds on `problem`. On return usageTransposed (k × n) and basis (k × m) hold the
  /// best round's pair and *error its Σ |D − U∘B|; the return value is its objective
  /// (error / (s-1)). With no round run, returns the largest finite double, *error is -1 and the
  /// matrices are untouched. control's outcome fields are filled.
  double Run(const PackedFactorizationProblem& problem, DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
             int64_t* error, RunControl* control);

  /// The thread count a run uses in this configuration for a RunControl::numThreads value.
  static void ApplyThreadCount(int32_t numThreads);

 private:
  Zorvic* zorvic;        ///< the alternating factorization that starts each round; not owned
  std::ostream* output;  ///< where the round lines go; not owned
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
