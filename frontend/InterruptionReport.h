/**
 * @file InterruptionReport.h
 * @brief The line a factorizer prints on standard error when a signal stopped its run.
 *
 *     interrupted after N of R rounds: best result=X written
 *     interrupted after N of R rounds: no factorization accepted yet, nothing written
 *     interrupted before the first round: nothing written
 *     interrupted after k = K of A..B            (--sweep A:B: the steps up to K are written)
 *     interrupted before k = A of A..B finished: nothing written
 *
 * N counts the finished rounds, R is the number of rounds the run was set to (RunControl), X is
 * the objective of the pair written, in the notation of the "Done: best result=" line (general
 * notation, six significant digits).
 */
#ifndef FRONTEND_INTERRUPTION_REPORT_H
#define FRONTEND_INTERRUPTION_REPORT_H

#include <cstdint>
#include <string>

struct RunControl;

class InterruptionReport {
 public:
  virtual ~InterruptionReport();

  /// True when some round of `control` has an accepted pair (a result to write).
  static bool HasResult(const RunControl& control);

  /// The line for a run stopped after its rounds began; `bestObjective` is used when HasResult.
  static std::string AfterRounds(const RunControl& control, double bestObjective);

  /// The line for a stop requested before the first round began.
  static std::string BeforeRounds();

  /// The last line of rounds the time limit ended (RunControl::timeLimitReached, a pair written):
  /// "time limit of S seconds reached: N of R rounds completed, best result=X written".
  static std::string AfterTimeLimit(const RunControl& control, double limitSeconds, double bestObjective);

  /// The last line of a sweep A:B the time limit ended: "time limit of S seconds reached:
  /// k=A..C of A..B completed[, k=D cut short, its best pair so far written]" ("no k of A..B
  /// completed" when the first step was cut; the cut step is shown and written, SearchModeRun).
  /// Called only when some step was written.
  static std::string SweepAfterTimeLimit(const RunControl& control, double limitSeconds, int32_t firstK, int32_t lastK);

  /// The line for a sweep A..B stopped after step lastStepWritten (-1: before any step finished).
  static std::string AfterSweepSteps(int32_t lastStepWritten, int32_t firstK, int32_t lastK);
};

#endif
