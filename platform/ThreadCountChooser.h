/**
 * @file ThreadCountChooser.h
 * @brief How many threads a parallel run uses: the user's count, else OMP_NUM_THREADS, else the
 *        processors that are free right now.
 *
 * The front end asks once per run and passes the answer down (RunControl::numThreads).
 * Precedence: a count the caller passes (the --threads option) wins; then
 * the first entry of OMP_NUM_THREADS when it is set to a positive number; then the adaptive count,
 * the processors this process may run on minus those kept busy by other processes. "Busy" is the
 * number of runnable threads in /proc/stat (procs_running) other than the calling one, taken as the
 * smallest of a few samples spaced a fraction of a millisecond apart, so that a thread waking for a
 * moment does not count while a process that computes all the time does. The load average is not
 * used: it lags by a minute and counts this program's own earlier threads. Without /proc the
 * adaptive count is the usable processor count.
 *
 * Compiled once for every program; it calls no OpenMP function, so the serial builds link it too
 * (they never ask it).
 */
#ifndef PLATFORM_THREAD_COUNT_CHOOSER_H
#define PLATFORM_THREAD_COUNT_CHOOSER_H

#include <cstdint>

class ThreadCountChooser {
 public:
  /// Largest count any choice returns; more threads than this are never useful here.
  static constexpr int32_t kMaxThreads = 1024;

  /// The thread count of a run: `requested` if positive, else OMP_NUM_THREADS if set and valid,
  /// else CountFreeProcessors(); then capped to what a finite address-space limit holds
  /// (AddressSpaceBudget::CapThreads). Always in 1..kMaxThreads.
  static int32_t Choose(int32_t requested);

  /// Processors in this process's affinity mask (at least 1).
  static int32_t CountUsableProcessors();

  /// Usable processors minus those other runnable threads occupy (at least 1).
  static int32_t CountFreeProcessors();

  /// The first entry of an OMP_NUM_THREADS value ("8" or "8,2"): true and *count when it is a
  /// positive decimal number (capped at kMaxThreads), false for anything else.
  static bool ParseThreadCountVariable(const char* text, int32_t* count);

  /// Usable processors minus the busy ones given the procs_running samples (the caller's own
  /// thread counted in each), at least 1. Separate so that tests can give the samples.
  static int32_t FreeProcessorsFromSamples(int32_t numUsableProcessors, const int32_t* runningSamples, int32_t numSamples);
};

#endif
