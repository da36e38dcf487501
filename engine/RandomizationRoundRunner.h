/**
 * @file RandomizationRoundRunner.h
 * @brief Runs the factorization a number of times and keeps the round with the best objective.
 *
 * Each round is one Zorvic::RunRound into matrices of the runner; every ended round goes, in round
 * order, to the shared RoundReporter (run/RoundReporter.h: the "Iteration <i>: <objective>" line,
 * the strict best-so-far rule, the record), and a round it names the best has its matrices copied
 * into the caller's. Ties keep the earliest round.
 *
 * The RunControl (run/RunControl.h) sets the number of rounds, a deadline after which no round
 * starts, a stop flag that ends the run within a pass, a progress callback and the thread count;
 * the runner fills in one RoundRecord per started round and `interrupted`. A round cut short by a
 * stop request keeps its last accepted pair: it prints its line and competes for the best like a
 * finished one; a round stopped before its first accepted pair prints nothing and has no pair.
 *
 * All first-row draws are made first, one per round in round order, from the Zorvic's random
 * source. In the parallel configuration the rounds then run at the same time on worker threads
 * (a round has no synchronization inside, so this keeps every thread busy even on inputs too
 * small for one round to use more than one), while the calling thread only waits, delivers the
 * progress notices and prints the round lines and keeps the best strictly in round order, each
 * as soon as every earlier round has ended. The output, the returned pair and objective, and the
 * records are therefore exactly those of running the rounds one after the other. When fewer rounds
 * remain than threads, the passes of the running rounds get the idle threads (Zorvic's in-pass
 * division). See RunControl for the thread-count precedence; the serial configuration runs every
 * round on the calling thread.
 */
#ifndef ENGINE_RANDOMIZATION_ROUND_RUNNER_H
#define ENGINE_RANDOMIZATION_ROUND_RUNNER_H

#include <cstdint>
#include <iostream>

#include "platform/BuildConfiguration.h"
#include "run/RoundReporter.h"
#include "run/RunControl.h"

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

  /// Runs the rounds runControl asks for (not owned, non-null; its outcome fields are replaced).
  /// On return usageMatrixTransposed and basisMatrix hold the best round's pair and
  /// objectiveMeasure its objective; without any round with a pair objectiveMeasure is
  /// RoundReporter::kNoObjectiveYet and the matrices are untouched.
  void Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
           DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
           RunControl* runControl, const DiscreteVectorStorageInfo* storageInfoForDataMatrix,
           const DiscreteVectorStorageInfo* storageInfoForUsageMatrix, const DiscreteMatrix* rowValueMasks,
           const DiscreteMatrix* columnValueMasks);

  /// numRandomizationRounds rounds (none when <= 0), with the runtime's default thread count
  /// (omp_get_max_threads()) and nothing else of a RunControl.
  void Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
           DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
           int numRandomizationRounds, const DiscreteVectorStorageInfo* storageInfoForDataMatrix,
           const DiscreteVectorStorageInfo* storageInfoForUsageMatrix, const DiscreteMatrix* rowValueMasks,
           const DiscreteMatrix* columnValueMasks);

  /// The least work a pass gives each of its threads (Zorvic::RoundControl::minWorkPerThread);
  /// tests lower it so that the passes of small problems use several threads too.
  void SetMinWorkPerThreadOfPasses(int64_t minWorkPerThread) { minWorkPerThreadOfPasses = minWorkPerThread; }

  /// Rounds that run at the same time for numRounds rounds, numThreads threads and rounds whose
  /// matrices take pairBytes bytes (k × n plus k × m packed): at most one per thread, and no
  /// more than keep their matrices within kRoundMemoryBudgetBytes. 1 in the serial configuration.
  static int32_t CountConcurrentRounds(int32_t numRounds, int32_t numThreads, int64_t pairBytes);

  /// Memory the concurrent rounds' matrices may take together (three pairs per round: the
  /// round's working copies, its result and a result waiting for an earlier round).
  static constexpr int64_t kRoundMemoryBudgetBytes = int64_t{512} << 20;

 private:
  Zorvic* zorvic;        ///< optimizer run once per round; not owned
  std::ostream* output;  ///< where the round lines go; not owned
  int64_t minWorkPerThreadOfPasses;  ///< handed to every round, > 0
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
