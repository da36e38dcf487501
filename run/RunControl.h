/**
 * @file RunControl.h
 * @brief What the front end tells a run of randomization rounds, and what the run tells back.
 *
 * One RunControl is filled by the front end from the options and handed to either engine's round
 * runner. Every field has the default that reproduces the programs' plain behaviour: 20 rounds,
 * no deadline, no stop request, no progress and no per-round record. The runner reads the
 * settings and writes only the outcome fields (rounds, interrupted, numThreadsUsed).
 *
 * Stop requests: `stopRequested` points at a flag that a signal handler may set (a lock-free
 * std::atomic<int> is async-signal-safe). The engines poll it at safe points, at least once per
 * greedy pass over the rows, so a run stops within a pass, not after a whole round. A round that
 * stops early keeps its last accepted pair and reports its error; a round stopped before any pair
 * was accepted reports no pair (RoundRecord::hasPair false).
 */
#ifndef RUN_RUN_CONTROL_H
#define RUN_RUN_CONTROL_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

/// The outcome of one round, in round order.
struct RoundRecord {
  int32_t round = 0;         ///< 0-based round index, as in the "Iteration <round>:" line
  bool hasPair = false;      ///< false: stopped before any pair was accepted (error undefined)
  bool finished = false;     ///< false: stopped early by a stop request
  int64_t error = 0;         ///< Σ |D − R| of the round's pair, an integer (not divided by s − 1)
  double objective = 0.0;    ///< error / (s − 1), as printed
  int32_t numIterations = 0; ///< accepted alternating iterations of the round
  double seconds = 0.0;      ///< wall time of the round
};

/// A progress notice from inside a round. The default rounds call it on the thread that runs the
/// round loop, never from a parallel region, at most once per alternating iteration; the thorough
/// rounds and the sweep call it on the thread of the round or step, which may run beside others,
/// so the receiver must take notices from several threads at once.
struct ProgressNotice {
  /// What `iteration` counts.
  enum class Stage {
    kPass,           ///< the alternating iterations of a default round
    kStartPass,      ///< the alternating iterations that start a thorough round
    kSearchAttempt,  ///< the re-seeding attempts of a thorough search
  };
  int32_t round = 0;      ///< round being worked; -1: none (a sweep step after the first)
  int32_t iteration = 0;  ///< iteration or attempt within the stage, 0-based
  int64_t error = 0;      ///< error of the round's (the step's) best pair so far (integer)
  Stage stage = Stage::kPass;
  int32_t numFactors = -1;  ///< a sweep's step: its k; -1: not a sweep
};

struct RunControl {
  using Clock = std::chrono::steady_clock;

  /// Rounds to run (≥ 0).
  int32_t numRounds = 20;
  /// Once this time has passed no new round starts and every running round stops at its next
  /// safe point (where the stop flag is polled), keeping its last accepted pair;
  /// time_point::max() means no limit.
  Clock::time_point deadline = Clock::time_point::max();
  /// Non-null: a nonzero value asks the run to stop at the next safe point. Not owned.
  const std::atomic<int>* stopRequested = nullptr;
  /// Threads the run uses, chosen once by the front end (ThreadCountChooser: --threads, then
  /// OMP_NUM_THREADS, then the free processors); below 1 counts as 1. Every parallel region of
  /// the run gets it explicitly (num_threads). Ignored by serial builds.
  int32_t numThreads = 1;
  /// Optional progress callback (see ProgressNotice); empty: none.
  std::function<void(const ProgressNotice&)> onProgress;

  /// Outcome: one record per started round, in round order (filled by the runner).
  std::vector<RoundRecord> rounds;
  /// Outcome: true when a stop request ended the run before all rounds were finished.
  bool interrupted = false;
  /// Outcome: true when the deadline (and no stop request) ended the run before all rounds were
  /// finished: a round cut at a safe point, or rounds not started.
  bool timeLimitReached = false;
  /// Outcome of a sweep (--sweep A:B): the steps that ended by themselves, A, A+1, ...
  int32_t numStepsCompleted = 0;
  /// Outcome of a sweep: the k of the step a stop request or the deadline cut short (its best
  /// pair so far was reported); -1: none.
  int32_t cutStep = -1;
  /// Outcome: the thread count the run used: numThreads (1 in serial builds; the level engine's
  /// regions: after its own caps). 0: the runner does not say (the thorough rounds, the sweep).
  int32_t numThreadsUsed = 0;

  /// True when a stop has been requested (relaxed load; safe to call from any thread).
  bool StopRequested() const { return stopRequested != nullptr && stopRequested->load(std::memory_order_relaxed) != 0; }
};

#endif
