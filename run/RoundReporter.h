/**
 * @file RoundReporter.h
 * @brief The output contract of every round loop: the round lines, the best-so-far rule and the
 *        round records.
 *
 * A round runner hands each ended round to Report, strictly in round order (0, 1, 2, ...). A
 * round with a pair prints
 *
 *     Iteration <round>: <objective>[ (best so far)]
 *
 * (the stream's default notation: general, six significant digits), then a line end and a flush.
 * " (best so far)" marks a round strictly better than every earlier one; ties keep the earliest.
 * Report returns true for exactly those rounds, and the runner then keeps that round's pair as
 * the best. A round without a pair (stopped before its first accepted pair) prints nothing, is
 * never the best, and still gets its record. Every reported round appends one RoundRecord to the
 * RunControl's `rounds`.
 *
 * With a null output stream nothing is printed (the factor-count sweep's first step); the best
 * and the records are kept all the same. Not thread-safe: the runner calls it from one thread at
 * a time, in round order.
 */
#ifndef RUN_ROUND_REPORTER_H
#define RUN_ROUND_REPORTER_H

#include <cstdint>
#include <iosfwd>
#include <limits>

#include "run/RunControl.h"

struct RoundControl;

class RoundReporter {
 public:
  /// The objective before any round has a pair: the largest finite double.
  static constexpr double kNoObjectiveYet = std::numeric_limits<double>::max();

  /// Clears control's round records; keeps `control` and `output` (null: no lines), not owned.
  RoundReporter(RunControl* control, std::ostream* output);
  virtual ~RoundReporter();

  RoundReporter(const RoundReporter&) = delete;
  RoundReporter& operator=(const RoundReporter&) = delete;

  /// The record of a round from its RoundControl outcome: without a pair, error and objective 0.
  static RoundRecord MakeRecord(int32_t round, const RoundControl& outcome, double objective, double seconds);

  /// Round record.round, the next in round order, has ended: appends its record and, with a pair,
  /// prints its line. True when it is strictly better than every earlier round.
  bool Report(const RoundRecord& record);

  /// True once some reported round had a pair.
  bool HasBest() const { return bestError >= 0; }
  /// The best round's objective; kNoObjectiveYet before any round with a pair.
  double GetBestObjective() const { return bestObjective; }
  /// The best round's error Σ |D − R|; -1 before any round with a pair.
  int64_t GetBestError() const { return bestError; }

 private:
  RunControl* control;   ///< receives the records; not owned
  std::ostream* output;  ///< where the round lines go; null: nowhere. Not owned
  double bestObjective = kNoObjectiveYet;
  int64_t bestError = -1;
};

#endif
