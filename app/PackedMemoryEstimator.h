/**
 * @file PackedMemoryEstimator.h
 * @brief The peak memory of a packed-factorizer run, from its sizes and settings alone.
 *
 * Counted, with the packed layout's sizes (a vector of d values of s levels takes
 * N_d = ceil(d·(s-1)/64) words rounded up to even, 8·N_d bytes):
 *  - data n·8N_m and transpose m·8N_n; value masks s·8N_m + s·8N_n; the layout descriptors'
 *    element tables (min(d, P)·(s+1) mask infos per length, P = 64 / gcd(s-1, 64));
 *  - the best pair the engine keeps, k·8N_n + k·8N_m ("best pair");
 *  - the rounds' pairs: the default rounds run RandomizationRoundRunner::CountConcurrentRounds
 *    of them at a time (the runner's own rule); one round alone holds its result and Zorvic's
 *    working copy (2 pairs), W concurrent rounds hold W working copies and up to min(2W, rounds)
 *    results (running, or waiting for an earlier round); plus each running round's initializer
 *    tables (5 or 9 bytes per data row when k > 1);
 *  - per thread: the greedy cover's thread-local buffers (a vector of the longer length, k and
 *    s integers) and a fixed share for its stack, thread-local storage and malloc arena;
 *  - --thorough: min(threads, rounds) rounds at a time, each holding its pair, its saved copy for
 *    re-seeding, a sweep's new values (4·k·max(n, m) bytes), the near-exact fits' plain copies
 *    (4·k·(n + m) bytes) and the sweep scratch of its threads; --sweep A:B: the thorough rounds
 *    at k = A, then each step's pair, the grown pair and one thorough search at k up to B;
 *  - --report: the scorer's 32-bit copy of the basis (4·m·k bytes);
 *  - the reader: the values a CSV, TSV or MatrixMarket reader holds for the whole run (and the
 *    doubling of its value array while it read them), the text reader's fixed window;
 *  - a fixed allowance for the program itself (code, libraries, OpenMP runtime);
 *  - for one process of a divided run: its blocks of the data and the transpose instead of the
 *    whole matrices, its own rows in the initializer's tables, and its exchange buffers.
 * The estimate is the largest of the phases' sums (reading, rounds, sweep steps).
 */
#ifndef APP_PACKED_MEMORY_ESTIMATOR_H
#define APP_PACKED_MEMORY_ESTIMATOR_H

#include <cstdint>

#include "run/MemoryEstimate.h"

class PackedMemoryEstimator {
 public:
  /// Everything the estimate depends on; known before Load.
  struct Plan {
    int64_t numRows = 1;           ///< n
    int64_t numCols = 0;           ///< m
    int64_t numScaleValues = 2;    ///< s
    int64_t numFactors = 0;        ///< k; for --sweep A:B, B
    int32_t numThreads = 1;        ///< threads the rounds use (1 in the serial build)
    int32_t numRounds = 20;        ///< --rounds
    bool thorough = false;         ///< --thorough
    bool sweep = false;            ///< --sweep A:B (always thorough)
    int64_t sweepFirst = 0;        ///< A of --sweep A:B
    bool report = false;           ///< --report
    bool gainStarts = false;       ///< --init gain: the gain start's scratch in place of the farthest-row sums
    int64_t heldInputBytes = 0;    ///< bytes the reader holds for the run (CSV/TSV/mtx values)
    int64_t heldInputBytesPerValue = 0;  ///< bytes of one held value or entry (growth steps); 0: none
    /// Missing cells may occur (--missing, --unlisted missing) or cells are held out (--holdout):
    /// the observed-cell masks of the data and its transpose, and 12 bytes per held-out cell.
    bool observedCellMasks = false;
    double holdoutFraction = 0;  ///< --holdout F, 0 without
    /// A process of a run divided among processes holds only a block of the data rows and one of
    /// the transpose's rows (the data columns); -1: all n and all m.
    int64_t heldDataRows = -1;
    int64_t heldTransposeRows = -1;
    int64_t exchangeBytes = 0;  ///< the divided run's buffers for data chunks and exchanges
  };

  /// Resident memory of the program itself before any matrix: code, libraries, the OpenMP
  /// runtime, the reader's window and buffers. Measured: 4.2 MB (serial) and 4.5 to 4.7 MB (1
  /// and 15 threads) peak resident size on a 3 x 3 input.
  static constexpr int64_t kProgramBytes = int64_t{8} << 20;
  /// Resident memory of each thread beyond its greedy-cover buffers: touched stack pages,
  /// thread-local storage, runtime state. Too small to measure on a 3 x 3 input (15 threads add
  /// 0.1 MB); 128 KiB bounds the stack pages a thread running passes touches.
  static constexpr int64_t kPerThreadBytes = int64_t{128} << 10;

  /// The estimate of the run `plan` describes, by named parts.
  static MemoryEstimate Estimate(const Plan& plan);
};

#endif
