/**
 * @file SearchExchange.h
 * @brief The thorough search divided among processes: a RoundExchange that also combines the
 *        processes' parts of the local-search sweeps and agrees on every choice the search makes.
 *
 * The problem's data matrices hold this process's blocks (GetUsageRows: data rows as rows 0..;
 * GetBasisColumns: data columns as rows 0.. of the transpose); the factor matrices are whole on
 * every process. A usage sweep works the usage columns of the process's rows, a basis sweep the
 * basis columns of its columns; the exchange then completes the matrix from every process's
 * words, sums the sweep's counts and completes the per-vector figures (row errors, column
 * errors), so every process continues with the same pair and the same figures and so makes the
 * same choices from them. The search asks the exchange for what only one process holds (a data
 * column) and for the agreement on stop requests and on the sweep's step decisions.
 *
 * Every process must call the same methods in the same order; each method is collective.
 */
#ifndef ENGINE_THOROUGH_SEARCH_EXCHANGE_H
#define ENGINE_THOROUGH_SEARCH_EXCHANGE_H

#include <cstdint>

#include "engine/RoundExchange.h"

class DiscreteMatrix;

class SearchExchange : public RoundExchange {
 public:
  /// Completes usageTransposed (k rows of n) with every process's usage columns.
  virtual void ShareUsage(DiscreteMatrix* usageTransposed) = 0;
  /// Completes basis (k rows of m) with every process's basis columns.
  virtual void ShareBasis(DiscreteMatrix* basis) = 0;
  /// Replaces values[0..count-1] by their sums over the processes.
  virtual void SumOverProcesses(int64_t* values, int32_t count) = 0;
  /// After this process's part of a usage sweep: completes usageTransposed as ShareUsage does,
  /// fills in every other process's rows of rowErrors (n entries) and replaces counts[0..
  /// numCounts-1] by their sums over the processes; all in one exchange.
  virtual void CompleteUsageSweep(DiscreteMatrix* usageTransposed, int32_t* rowErrors, int64_t* counts, int32_t numCounts) = 0;
  /// The same after a basis sweep: basis (k rows of m) and columnErrors (m entries).
  virtual void CompleteBasisSweep(DiscreteMatrix* basis, int32_t* columnErrors, int64_t* counts, int32_t numCounts) = 0;
  /// True on every process when `flag` is true on any.
  virtual bool AnyProcess(bool flag) = 0;
  /// A stop poll: this process's `requested` travels with the next sweep's completion; returns
  /// whether any process had requested a stop by the latest completion, which is the same answer
  /// on every process (a request is seen one sweep late, and a poll costs no exchange).
  virtual bool PollStop(bool requested) = 0;
  /// Data column `column` (a vector of length n in the packed layout) into `destination` on every
  /// process, from the process whose column block holds it.
  virtual void GetDataColumn(int32_t column, uint64_t* destination) = 0;
  /// The decision of the process that reports the steps (process 0) on going on after a step, on
  /// every process; `goOn` is this process's own.
  virtual bool AgreeOnStep(bool goOn) = 0;
};

#endif
