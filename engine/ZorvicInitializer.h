/**
 * @file ZorvicInitializer.h
 * @brief Fills the basis matrix with k data rows: one at random, then each time the farthest one.
 *
 * Row 0 of the basis is the data row drawn from the random source. Each further row is the data
 * row, not chosen yet, whose summed L1 distance (popcount of the XOR of the packed rows) to all
 * rows chosen so far is largest; ties go to the lowest row index, and a candidate at distance 0
 * from every chosen row is still taken when nothing does better, so the k rows always come from
 * distinct data rows (given k <= n). Basis rows are bit-exact copies of data rows. When the data
 * matrix has missing cells (DiscreteMatrix::observedCells), a distance counts only the cells
 * observed in both rows; a copied row holds 0 in its missing cells.
 */
#ifndef ENGINE_ZORVIC_INITIALIZER_H
#define ENGINE_ZORVIC_INITIALIZER_H

#include <cstdint>

class DiscreteMatrix;
class DiscreteVectorStorageInfo;
class Stochastic;

class ZorvicInitializer {
 public:
  /// Keeps `stochastic` (not owned; its limit must be the number of data rows).
  explicit ZorvicInitializer(Stochastic* stochastic);
  virtual ~ZorvicInitializer();

  ZorvicInitializer(const ZorvicInitializer&) = delete;
  ZorvicInitializer& operator=(const ZorvicInitializer&) = delete;

  /// Overwrites all k rows of basisMatrix (1 <= k <= n) with data rows; draws exactly once.
  /// `storageInfo` is the layout of the rows of both matrices (length m).
  void Initialize(const DiscreteMatrix* dataMatrix, DiscreteMatrix* basisMatrix,
                  const DiscreteVectorStorageInfo* storageInfo);

  /// The same with row 0 given (0 <= firstRow < n) instead of drawn; no draw, no shared state,
  /// so rounds running at the same time may call it.
  void InitializeFromFirstRow(int32_t firstRow, const DiscreteMatrix* dataMatrix, DiscreteMatrix* basisMatrix,
                              const DiscreteVectorStorageInfo* storageInfo) const;

  /// Bytes per data row of the running distance sums a call holds while it chooses numToSelect
  /// rows (k) of rowBits = d·(s-1) bits each: the narrowest signed type that holds k - 1
  /// distances, 2, 4 or 8 (0 for k <= 1, which keeps no sums). Memory estimates count it too.
  static int32_t CountSumBytesPerRow(int64_t numToSelect, int64_t rowBits);

 private:
  Stochastic* stochastic;  ///< shared random source; not owned
};

#endif
