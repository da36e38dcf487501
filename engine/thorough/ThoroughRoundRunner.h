/**
 * @file ThoroughRoundRunner.h
 * @brief The round loop of --thorough: each round is one alternating factorization followed by
 *        the thorough search on its pair; the best round is kept.
 *
 * A round runs Zorvic::Run (the same start, from the same first row, that the default mode's round
 * of that index has) into its own pair, then ThoroughSearch::Improve on it. Each reported round
 * goes to the shared RoundReporter (run/RoundReporter.h: the "Iteration <i>: <objective>" line,
 * " (best so far)" for a strictly better round, the record), and a round it names the best has
 * its pair copied into the caller's matrices; ties keep the earliest round. The objective is the
 * improved pair's error / (s-1), so the lines have the default mode's format. A round that reaches error 0 ends
 * the report: no later round could be strictly better.
 *
 * Draws: the first rows of all rounds are drawn from the caller's source before the first round,
 * in round order (one draw per round, as in the default mode); the rounds then run side by side,
 * one round per thread (dynamic assignment), the last ones possibly one after another with their
 * passes and sweeps on every thread, as RoundsSideBySide chooses from the number of rounds, the
 * threads and the size of a sweep, and are reported strictly in round order: a round that ends
 * before an earlier one keeps its pair until every earlier round is reported, and its thread
 * starts the next round at once (at most a batch's pairs are kept; a pair is k · (n + m) values,
 * small beside the data). Inside a round beside others the
 * sweeps run on one thread, because the rounds' team is the active parallel level, except that a
 * thread with no round left in its batch counts itself idle and, while it waits at the end of the
 * rounds' region, runs the tasks through which the sweeps of the rounds still running share their
 * columns with it (LocalSearch::Threading::idleThreads). The result
 * depends only on the draws: the same in either layout, at every thread count and in both
 * configurations.
 *
 * RunControl: numRounds rounds at most; a round does not start after the deadline or once a stop
 * is requested, and the first round not started ends the report. A running round polls both, in
 * its alternating start at every chunk of rows and in its thorough search before every sweep, and
 * keeps its best pair so far (its record has finished = false, and it is the last one reported;
 * cut in the start's first iteration it has no pair). One RoundRecord per reported round;
 * numIterations is not counted (0). interrupted is set when a stop request left the report
 * incomplete, timeLimitReached when the deadline did. The rounds run in batches of
 * kRoundsPerBatchPerThread per thread (the last one up to twice that), so rounds skipped after
 * the deadline cost little. The progress callback, when set, gets a
 * notice after every iteration of a round's start (Stage::kStartPass) and before every attempt of
 * its search (Stage::kSearchAttempt), on the round's own thread: rounds running side by side call
 * it at the same time. In the
 * parallel configuration the rounds' team, and the passes and sweeps of a round that runs alone,
 * have control's numThreads threads (num_threads clauses; nothing is set process-wide).
 *
 * A problem divided among processes (PackedFactorizationProblem::exchange) runs its rounds one
 * after the other, each round's start and search on all processes together with their passes
 * and sweeps on control's threads, and every stop poll agreed among the processes; the draws are
 * the caller's on every process (the same rows), so the rounds and their results are those of
 * the undivided problem.
 */
#ifndef ENGINE_THOROUGH_THOROUGH_ROUND_RUNNER_H
#define ENGINE_THOROUGH_THOROUGH_ROUND_RUNNER_H

#include <atomic>
#include <cstdint>
#include <iostream>

#include "engine/PackedFactorizationProblem.h"
#include "engine/thorough/LocalSearch.h"
#include "platform/BuildConfiguration.h"
#include "run/RunControl.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;
class Stochastic;

inline namespace FACTORIZER_CONFIGURATION {

class ThoroughRoundRunner {
 public:
  /// Rounds of one parallel loop, per thread. A run of many rounds is a sequence of such loops,
  /// the next one only while the report goes on, the last one taking the rest when that is less
  /// than another loop: after a deadline or a stop fewer than twice this many rounds per thread
  /// are started only to be skipped (each passes the report's critical section, which on a
  /// loaded machine can take a millisecond), and a loop's last rounds leave threads to help them
  /// (LocalSearch::Threading::idleThreads) at most once per this many rounds.
  static constexpr int32_t kRoundsPerBatchPerThread = 4;

  /// The cost model of how the rounds share the threads; results never depend on it (the draws
  /// are taken before the first round, and a round's sweeps give the same result at every thread
  /// count). Side by side, a wave of T rounds on T threads takes about one round time t (a round
  /// on one thread; rounds side by side barely slow each other, even where their working sets
  /// together far exceed the last-level cache). One after another, each round on all T threads,
  /// r rounds take r · t / (T · e), e the efficiency of a round's passes and sweeps on a team,
  /// which grows with the work of a sweep (TeamEfficiency). So the full waves, the first
  /// floor(R / T) · T rounds, always run side by side, and the last R mod T rounds, which would
  /// leave threads idle in a wave of their own, run one after another when that is estimated at
  /// least kMinGainForOneAfterAnother shorter than their wave. Side by side, a round whose
  /// neighbours have ended gets their threads' help with its sweeps but not with its alternating
  /// start, and the choice stands: a planted 4000^2 s = 5 k = 10 table, 5 rounds on 4 threads,
  /// --seed 1, took 0.97-0.98 s with the fifth round on all threads after the wave and
  /// 1.16-1.19 s with it side by side and helped. Returns the number of rounds run side by side
  /// from round 0 (R, or the full waves' rounds).
  static int32_t RoundsSideBySide(int32_t numRounds, int32_t numThreads, int64_t sweepWork);
  /// e of RoundsSideBySide for sweeps of sweepWork word operations on numThreads threads, by the
  /// work per thread W = sweepWork / T: 0.6 from W = 2^26, 0.3 from 2^22, and 1 / T below, with
  /// which the rounds left over never run one after another (small and mid tables keep their
  /// rounds side by side). The two upper tiers sit at or below every e measured in their ranges,
  /// e measured as a round's time alone on one thread over T times its time alone on T threads
  /// (a lower bound of the model's e, since rounds side by side are no faster than a round
  /// alone), one round, --seed 1, 4 and 8 threads: 16,000^2 s = 5 k = 10 (8 · 10^8 word
  /// operations per sweep) 0.79 and 0.64; 16,000^2 s = 2 k = 20 (1.6 · 10^8) 0.53 and 0.35;
  /// 4000^2 s = 5 k = 10 (5 · 10^7) 0.58 and 0.34; examples/digits.txt k = 10 (4.9 · 10^6) 0.37
  /// and 0.16; 1000^2 s = 5 k = 20 (6 · 10^6) 0.22 and 0.10; examples/dna.txt k = 10 0.31 and
  /// 0.13. A model by the whole sweep's work (0.6 from 2^22 word operations) sent digits.txt's
  /// last 4 of 20 rounds one after another on 8 threads and took 9.3-9.7 s against 6.3-6.5 s.
  static double TeamEfficiency(int64_t sweepWork, int32_t numThreads);
  /// The work of the smaller of a usage and a basis sweep of a k-factor pair, as LocalSearch
  /// counts it: columns · factors · (words + 1) · values.
  static int64_t SweepWork(const DiscreteVectorStorageInfo& infoN, const DiscreteVectorStorageInfo& infoM,
                           int32_t numFactors);
  /// The least estimated gain (as a share of the side-by-side time) for one after another.
  static constexpr double kMinGainForOneAfterAnother = 0.1;

  /// Overrides the cost model: rounds 0..count-1 side by side, the others one after another
  /// (negative: RoundsSideBySide decides, the default); for tests.
  void SetRoundsSideBySide(int32_t count) { roundsSideBySideOverride = count; }

  /// Keeps `stochastic` (the draws of the first rows) and `output` (the round lines; null: none),
  /// not owned.
  ThoroughRoundRunner(Stochastic* stochastic, std::ostream* output = &std::cout);
  virtual ~ThoroughRoundRunner();

  ThoroughRoundRunner(const ThoroughRoundRunner&) = delete;
  ThoroughRoundRunner& operator=(const ThoroughRoundRunner&) = delete;

  /// Runs the rounds on `problem`. On return usageTransposed (k × n) and basis (k × m) hold the
  /// best round's pair and *error its Σ |D − U∘B|; the return value is its objective
  /// (error / (s-1)). With no round run, returns the largest finite double, *error is -1 and the
  /// matrices are untouched. control's outcome fields are filled.
  double Run(const PackedFactorizationProblem& problem, DiscreteMatrix* usageTransposed, DiscreteMatrix* basis,
             int64_t* error, RunControl* control);

  /// The least work of a local-search sweep run on several threads (LocalSearch::Threading);
  /// tests set 0 so that small problems take the threaded path. Results never depend on it.
  void SetMinWorkForThreadsOfSweeps(int64_t work) { minWorkForThreadsOfSweeps = work; }

  /// The least data vector length in words for the local search to skip columns
  /// (LocalSearch::Threading); tests set 0 so that small problems skip. Results never depend on it.
  void SetMinWordsForSkipping(int32_t words) { minWordsForSkipping = words; }

  /// Sweeps of this runner's rounds so far that threads with no round left helped with
  /// (LocalSearch::Threading::idleThreads); for tests.
  int64_t GetNumSweepsHelped() const { return numSweepsHelped.load(); }

 private:
  Stochastic* stochastic;  ///< source of every round's first row; not owned
  std::ostream* output;  ///< where the round lines go (RoundReporter); null: nowhere. Not owned
  int64_t minWorkForThreadsOfSweeps = LocalSearch::kDefaultMinWorkForThreads;  ///< see the setter
  int32_t minWordsForSkipping = LocalSearch::kMinWordsForSkipping;               ///< see the setter
  int32_t roundsSideBySideOverride = -1;                                        ///< see the setter
  std::atomic<int64_t> numSweepsHelped{0};                                      ///< see the getter
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
