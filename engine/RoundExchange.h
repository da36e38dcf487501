/**
 * @file RoundExchange.h
 * @brief A round divided among processes: which rows and columns of the data this process
 *        optimizes, and how the processes combine their parts into the whole pair.
 *
 * Each process holds a block of consecutive data rows (the data matrix handed to the round holds
 * them as its rows 0..) and a block of consecutive data columns (the transposed data matrix holds
 * them as its rows 0..). The usage and basis matrices are whole on every process. Zorvic's round
 * with an exchange initializes the basis through it, runs the usage pass over the process's rows
 * only, lets the exchange complete the usage matrix from every process's columns, then the basis
 * pass over the process's columns, and lets the exchange complete the basis matrix and sum the
 * error. The exchange agrees on stop requests: a pass any process was stopped in is dropped by all.
 * Every process must call the same methods in the same order.
 */
#ifndef ENGINE_ROUND_EXCHANGE_H
#define ENGINE_ROUND_EXCHANGE_H

#include <cstdint>

class DiscreteMatrix;

class RoundExchange {
 public:
  /// Consecutive indices first..end-1.
  struct IndexRange {
    int32_t first = 0;
    int32_t end = 0;
  };

  virtual ~RoundExchange() = default;

  /// The data rows of this process: their usage columns are its part of the usage pass.
  virtual IndexRange GetUsageRows() const = 0;
  /// The data columns of this process: their basis columns are its part of the basis pass.
  virtual IndexRange GetBasisColumns() const = 0;

  /// Fills the k rows of `basisMatrix` for a round whose first basis row is data row `firstRow`,
  /// by ZorvicInitializer's rule over the data rows of all processes.
  virtual void InitializeBasis(int32_t firstRow, DiscreteMatrix* basisMatrix) = 0;

  /// After this process's part of the usage pass (`stopped`: a stop request cut it short):
  /// completes `usageMatrixTransposed` with every process's columns and returns true when any
  /// process was stopped (the matrix is then incomplete).
  virtual bool CompleteUsagePass(DiscreteMatrix* usageMatrixTransposed, bool stopped) = 0;

  /// The same after the basis pass, whose error over this process's columns is *error; on return
  /// *error is the sum over all processes.
  virtual bool CompleteBasisPass(DiscreteMatrix* basisMatrix, bool stopped, int64_t* error) = 0;
};

#endif
