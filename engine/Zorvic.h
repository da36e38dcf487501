/**
 * @file Zorvic.h
 * @brief One complete factorization D ≈ U ∘ B by alternating greedy cover passes.
 *
 * Run fills the basis with k data rows (ZorvicInitializer), then iterates: the usage pass
 * recomputes every usage row i (column i of the transposed usage matrix) against the basis, the
 * basis pass recomputes every basis column j against the new usage and sums the returned errors
 * into the total error of the pair. An iteration is accepted, and copied into the caller's
 * matrices, only when its error is strictly below the best so far; the first iteration that does
 * not improve ends the run. The objective is the best error divided by s-1.
 *
 * Parallel configuration: each pass is one parallel region. The column indices are split into
 * contiguous blocks, one per thread (with T threads, q = N div T, r = N mod T: thread t < r takes
 * q+1 indices from t·(q+1), thread t >= r takes q from t·q + r), worked in increasing order. All
 * inputs of a pass are read-only; each index writes only its own column, with atomic word updates
 * (GreedyCoverCalculator), and each thread adds its block's error sum with one atomic addition.
 * The result is the same for every thread count and equal to the serial configuration's.
 */
#ifndef ENGINE_ZORVIC_H
#define ENGINE_ZORVIC_H

#include <cstdint>

#include "common/BuildConfiguration.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;
class Stochastic;

inline namespace FACTORIZER_CONFIGURATION {

class GreedyCoverCalculator;

class Zorvic {
 public:
  /// Keeps both; `stochastic` is not owned and serves every run.
  Zorvic(Stochastic* stochastic, bool enforceBinaryUsageMatrix);
  virtual ~Zorvic();

  Zorvic(const Zorvic&) = delete;
  Zorvic& operator=(const Zorvic&) = delete;

  /// dataMatrix: n × m (length-m layout); dataMatrixTransposed: m × n (length-n layout).
  /// usageMatrixTransposed (k × n) and basisMatrix (k × m) receive the returned pair, their
  /// entry contents do not matter. objectiveMeasure receives best error / (s-1). The value masks
  /// hold v in every element of row v (s × m and s × n).
  void Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
           DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
           const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthM,
           const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthN, const DiscreteMatrix* rowValueMasks,
           const DiscreteMatrix* columnValueMasks);

 private:
  /// One pass: recomputes every column of matrixBeingOptimized (one per row of dataVectors)
  /// and returns the sum of the errors.
  static int32_t OptimizeAllColumns(const GreedyCoverCalculator* greedyCoverCalculator, const DiscreteMatrix* dataVectors,
                                    DiscreteMatrix* matrixBeingOptimized, const DiscreteMatrix* otherFactorMatrix,
                                    const DiscreteMatrix* valueMasks, const DiscreteVectorStorageInfo* dataLengthInfo,
                                    const DiscreteVectorStorageInfo* optimizedRowInfo, bool binaryOnly);

  Stochastic* stochastic;         ///< random source shared by all rounds; not owned
  bool enforceBinaryUsageMatrix;  ///< usage values restricted to 0 and s-1
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
