/**
 * @file ProgressLine.h
 * @brief The self-updating status line on standard error while rounds run: round, iteration,
 *        current error, elapsed time.
 *
 * The line is redrawn in place ("\r", the text, then "erase to end of line") from the round
 * runner's progress notices, at most every kMinSecondsBetweenDraws. In automatic mode it only
 * appears once no round line has been printed for kQuietSecondsBeforeShowing, so short rounds
 * never show it; forced on (--progress) it is drawn from the first notice.
 *
 * Standard output and the line may share one terminal. While the line is active, standard
 * output's stream buffer is wrapped so that anything written to std::cout (a round line, the
 * final line) first erases the status line; a round line also restarts the quiet-time count.
 * Nothing of the line ever reaches standard output or a file other than standard error.
 * All calls come from the thread that runs the round loop.
 */
#ifndef FRONTEND_PROGRESS_LINE_H
#define FRONTEND_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>

#include "run/RunControl.h"

class ProgressLine {
 public:
  /// A round quiet for this long (no round line yet) gets the status line in automatic mode:
  /// shorter rounds finish before a reader would wish for news.
  static constexpr double kQuietSecondsBeforeShowing = 1.0;
  /// Redraws closer together than this are skipped (ten a second is smooth and cheap).
  static constexpr double kMinSecondsBetweenDraws = 0.1;

  /// `enabled` false: the object does nothing. `immediate`: drawn from the first notice (forced
  /// on), else only after the quiet time. `numRounds` is shown as the round count.
  ProgressLine(bool enabled, bool immediate, int32_t numRounds);
  /// End().
  ~ProgressLine();

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Starts the clocks and hooks standard output; call right before the rounds.
  void Begin();
  /// A notice from the round runner (RunControl::onProgress).
  void Notice(const ProgressNotice& notice);
  /// Erases the line if it is shown.
  void Clear();
  /// Erases the line and unhooks standard output (keeping its error state); call after the rounds.
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  class ClearingStreamBuffer;

  /// Standard output is about to be written: erase the line, restart the quiet time.
  void BeforeStandardOutput();

  bool enabled;                 ///< false: every call does nothing
  bool immediate;               ///< draw without waiting for the quiet time
  int32_t numRounds;            ///< rounds of the run, shown after the round number
  bool shown = false;           ///< the line is on the screen now
  Clock::time_point start;      ///< Begin()
  Clock::time_point quietSince; ///< last round line, or Begin()
  Clock::time_point lastDraw;   ///< last redraw
  std::unique_ptr<ClearingStreamBuffer> standardOutputHook;  ///< wraps std::cout's buffer; null before Begin
  std::streambuf* originalStandardOutput = nullptr;          ///< std::cout's own buffer while hooked
};

#endif
