/**
 * @file RoundControl.h
 * @brief How one round of either engine's alternating factorization is run, and what it reports
 *        back to its round runner.
 *
 * A round runner fills the settings from its RunControl, hands the RoundControl to one round
 * (engine/Zorvic::RunRound, level/Zorvic::Run) and builds the round's RoundRecord from the
 * outcome fields (RoundReporter::MakeRecord).
 */
#ifndef RUN_ROUND_CONTROL_H
#define RUN_ROUND_CONTROL_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

/// What ends a round early, polled together at every safe point: a stop flag and a deadline.
struct RoundStop {
  using Clock = std::chrono::steady_clock;
  const std::atomic<int>* flag = nullptr;            ///< non-null: nonzero stops; not owned
  Clock::time_point deadline = Clock::time_point::max();  ///< max(): none (the clock is not read)

  /// True once the flag is set or the deadline has passed (and from then on).
  bool Requested() const {
    if (flag != nullptr && flag->load(std::memory_order_relaxed) != 0) return true;
    return deadline != Clock::time_point::max() && Clock::now() >= deadline;
  }
};

struct RoundControl {
  /// Non-null: a nonzero value stops the round at its next safe point (before the next row or
  /// column of a pass, in both engines). Not owned.
  const std::atomic<int>* stopRequested = nullptr;
  /// The round stops at the same safe points once this time has passed; max(): no deadline.
  RoundStop::Clock::time_point deadline = RoundStop::Clock::time_point::max();
  /// The level engine: threads of each region (capped by the engine); 0: the runtime's default.
  int32_t numThreads = 0;
  /// The packed engine: non-null, read before every pass, the threads that pass may use (< 1
  /// counts as 1); null: the runtime's default. Ignored in the serial configuration.
  const std::atomic<int32_t>* threadsOfPasses = nullptr;
  /// The least work a pass or region gives each of its threads; 0: the engine's own constant
  /// (Zorvic::kMinWorkPerThread). Tests lower it to run small problems on several threads.
  int64_t minWorkPerThread = 0;
  /// Called on the round's thread after every iteration, outside any parallel region, with the
  /// 0-based iteration and the error of the round's best accepted pair so far. May be empty.
  std::function<void(int32_t iteration, int64_t bestError)> onIteration;

  bool hasPair = false;       ///< out: at least one iteration was accepted
  bool finished = false;      ///< out: the round ended by itself, not by a stop request
  int64_t error = 0;          ///< out: Σ |D − R| of the returned pair, valid when hasPair
  int32_t numIterations = 0;  ///< out: accepted iterations

  /// The stop condition of the round: the flag and the deadline.
  RoundStop Stop() const { return RoundStop{stopRequested, deadline}; }
};

#endif
