/**
 * @file FactorCountSweep.h
 * @brief --sweep A:B: one thorough factorization per factor count k = A..B, each started from the
 *        best pair of k-1 plus one new factor, so the error never rises with k.
 *
 * k = A is a full thorough run (ThoroughRoundRunner, control's rounds, without an output stream:
 * its round lines are not printed). Each later k copies the k-1 factors of the previous step into a pair with one more,
 * all-zero factor (the same error) and calls ThoroughSearch::AddFactor, which only ever lowers
 * the error. After every k the step callback receives the pair and its figures; the summary line
 * of a step is FormatStep's. The explained fraction is 1 − error / error at k = 0 (the sum of the
 * data values; with an all-zero data matrix every k explains everything and the fraction is 1).
 *
 * Stop requests and the deadline cut the running step short at its next safe point (the thorough
 * rounds of the first step, or the search of a later one): the step keeps its best pair so far
 * and is reported with `finished` false, and the sweep ends there; Run returns the number of
 * steps reported. A progress callback in control gets the first step's round notices and, for
 * each later step, a notice before every attempt of its search, each with the step's k
 * (ProgressNotice::numFactors). Results depend only on the draws of the first step's rounds, as
 * in ThoroughRoundRunner. Lives in the configuration namespace because it drives that runner.
 *
 * A problem divided among processes: every process runs the same steps on its blocks (the
 * runner's and the search's divided forms); stop polls are agreed, and after each step the
 * decision of process 0, which writes the steps, holds on every process (AgreeOnStep).
 */
#ifndef ENGINE_THOROUGH_FACTOR_COUNT_SWEEP_H
#define ENGINE_THOROUGH_FACTOR_COUNT_SWEEP_H

#include <cstdint>
#include <functional>
#include <string>

#include "engine/PackedFactorizationProblem.h"
#include "engine/thorough/LocalSearch.h"
#include "platform/BuildConfiguration.h"
#include "run/RunControl.h"

class DiscreteMatrix;
class Stochastic;

inline namespace FACTORIZER_CONFIGURATION {

class FactorCountSweep {
 public:
  /// The outcome of one factor count.
  struct Step {
    int32_t numFactors = 0;                          ///< k
    int64_t error = 0;                               ///< Σ |D − U∘B| of the step's pair
    double objective = 0.0;                          ///< error / (s − 1)
    double explainedFraction = 0.0;                  ///< 1 − error / error at k = 0
    double seconds = 0.0;                            ///< wall time of this step alone
    bool finished = true;                            ///< false: a stop request or the deadline cut the step short
    const DiscreteMatrix* usageTransposed = nullptr; ///< k × n, valid during the callback only
    const DiscreteMatrix* basis = nullptr;           ///< k × m, valid during the callback only
  };

  /// Keeps `stochastic` (not owned): the draws of the first step's rounds.
  explicit FactorCountSweep(Stochastic* stochastic);
  virtual ~FactorCountSweep();

  FactorCountSweep(const FactorCountSweep&) = delete;
  FactorCountSweep& operator=(const FactorCountSweep&) = delete;

  /// Runs k = firstK..lastK (0 <= firstK <= lastK <= n, the caller's guarantee), calling onStep
  /// after each; onStep returning false ends the sweep there. control: rounds of the first step,
  /// deadline, stop flag, thread count; its round records are those of the first step, and its
  /// outcome tells how the sweep ended (interrupted, timeLimitReached, numStepsCompleted, cutStep).
  /// Returns the number of steps reported (the completed ones and a cut one).
  int32_t Run(const PackedFactorizationProblem& problem, int32_t firstK, int32_t lastK, RunControl* control,
              const std::function<bool(const Step&)>& onStep);

  /// The least work of a local-search sweep run on several threads (LocalSearch::Threading);
  /// tests set 0 so that small problems take the threaded path. Results never depend on it.
  void SetMinWorkForThreadsOfSweeps(int64_t work) { minWorkForThreadsOfSweeps = work; }

  /// The least data vector length in words for the local search to skip columns
  /// (LocalSearch::Threading); tests set 0 so that small problems skip. Results never depend on it.
  void SetMinWordsForSkipping(int32_t words) { minWordsForSkipping = words; }

  /// "k=<k> objective=<objective> explained=<fraction> seconds=<seconds>", objective in general
  /// notation with six significant digits, the fraction with six decimals, seconds with three.
  static std::string FormatStep(const Step& step);

 private:
  Stochastic* stochastic;  ///< first rows of the first step's rounds; not owned
  int64_t minWorkForThreadsOfSweeps = LocalSearch::kDefaultMinWorkForThreads;  ///< see the setter
  int32_t minWordsForSkipping = LocalSearch::kMinWordsForSkipping;               ///< see the setter
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
