/**
 * @file ProgressLine.h
 * @brief The self-updating status line on standard error while rounds run: round, iteration,
 *        current error, elapsed time; for the thorough rounds their stage, for a sweep its k.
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
 *
 * The text, from the notice's stage:
 *
 *     round 2 of 20: pass 14, error 147387, 3.8 s elapsed                (default rounds)
 *     round 2 of 20: start pass 3, error 9182, 1.2 s elapsed             (thorough, its start)
 *     round 2 of 20: search attempt 41, error 8750, 9.6 s elapsed        (thorough, its search)
 *     k=5 of 2..10: round 0 of 20: search attempt 3, error 731, 2.0 s elapsed   (sweep, first k)
 *     k=6 of 2..10: search attempt 7, error 690, 4.1 s elapsed                  (sweep, later k)
 *
 * Notices may come from several threads at once (thorough rounds side by side): one mutex
 * guards the line; a notice that finds it taken is dropped, and standard output holds it for the
 * whole of each write. A line is not drawn while standard output has an unfinished line, so a
 * round line written in pieces is never split.
 */
#ifndef FRONTEND_PROGRESS_LINE_H
#define FRONTEND_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <mutex>
#include <streambuf>
#include <string>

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
  /// The same for a sweep of k = firstK..lastK (shown before the round or stage).
  ProgressLine(bool enabled, bool immediate, int32_t numRounds, int32_t firstK, int32_t lastK);
  /// End().
  ~ProgressLine();

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Starts the clocks and hooks standard output; call right before the rounds.
  void Begin();
  /// A notice from the round runner (RunControl::onProgress); from any thread.
  void Notice(const ProgressNotice& notice);
  /// Erases the line if it is shown.
  void Clear();
  /// Erases the line and unhooks standard output (keeping its error state); call after the rounds.
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  class ClearingStreamBuffer;

  /// Standard output is about to be written (mutex held): erase the line, restart the quiet time.
  void BeforeStandardOutput();
  /// Erases the line if it is shown (mutex held).
  void ClearLocked();
  /// The text of the line for `notice`, `elapsed` seconds since Begin.
  std::string Format(const ProgressNotice& notice, double elapsed) const;

  bool enabled;                 ///< false: every call does nothing
  bool immediate;               ///< draw without waiting for the quiet time
  int32_t numRounds;            ///< rounds of the run, shown after the round number
  int32_t firstK = -1;          ///< a sweep's first k; -1: not a sweep
  int32_t lastK = -1;           ///< a sweep's last k
  std::mutex mutex;             ///< guards everything below and every write of the line
  bool shown = false;           ///< the line is on the screen now
  bool outputMidLine = false;   ///< standard output's last write did not end a line
  Clock::time_point start;      ///< Begin()
  Clock::time_point quietSince; ///< last round line, or Begin()
  Clock::time_point lastDraw;   ///< last redraw
  std::unique_ptr<ClearingStreamBuffer> standardOutputHook;  ///< wraps std::cout's buffer; null before Begin
  std::streambuf* originalStandardOutput = nullptr;          ///< std::cout's own buffer while hooked
};

#endif
