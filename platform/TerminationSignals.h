/**
 * @file TerminationSignals.h
 * @brief What the factorizers do on SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ.
 *
 * Install() sets, for the whole process:
 * - SIGPIPE ignored: a write to a closed pipe fails with EPIPE instead, so a broken standard
 *   output (`| head -1`) costs the round lines only; the run finishes and writes its result files.
 * - SIGXFSZ ignored: a write past the file size limit (`ulimit -f`) fails with EFBIG ("File too
 *   large") and is reported like any failed write.
 * - The first SIGINT or SIGTERM sets the stop flag (StopFlag(), handed to the round runner as
 *   RunControl::stopRequested) and nothing else: the run stops at its next safe point, writes
 *   the best factorization it has, reports the interruption and exits with 128 + the signal
 *   (ExitStatusForStop()). The handler is installed without SA_RESTART, so a system call that
 *   waits (the open of a FIFO without a writer, a read of a pipe that stays silent) returns
 *   EINTR and the program acts on the flag at once; every read and write that must go on
 *   retries EINTR.
 * - SIGHUP, and a second SIGINT or SIGTERM, end the process at once: the handler removes every
 *   temporary file (TemporaryFileRegistry) and re-raises the signal with its default action, so
 *   the parent sees the process killed by it.
 * Install() also registers the same removal with atexit(), for libraries that end the process
 * with exit() (a thread runtime that cannot create its threads).
 */
#ifndef PLATFORM_TERMINATION_SIGNALS_H
#define PLATFORM_TERMINATION_SIGNALS_H

#include <atomic>

class TerminationSignals {
 public:
  virtual ~TerminationSignals();

  /// Installs the dispositions above. Call once, early in main, before any thread starts.
  static void Install();

  /// The stop flag: 0 until the first SIGINT or SIGTERM, then that signal's number.
  static const std::atomic<int>* StopFlag();

  /// The signal that asked the run to stop, 0 when none did.
  static int StopSignal();

  /// 128 + StopSignal(): 130 after SIGINT, 143 after SIGTERM.
  static int ExitStatusForStop();
};

#endif
