/**
 * @file GreedyCoverCalculator.h
 * @brief Recomputes one factor vector (a usage row or a basis column) by greedy raises.
 *
 * Given a packed data vector of length L, the k packed rows of the other factor matrix (length L)
 * and the value masks (row v holds v everywhere), the k values of the factor vector start at 0.
 * Each pass tries every raise of one factor i to a higher value v (factor ascending, then value
 * ascending; with binaryOnly only v = s-1): the candidate reconstruction is the current one OR
 * (factor row i AND value mask v), its error popcount(candidate XOR data). The pass applies the
 * candidate with the smallest error if that is strictly below the current error (ties: the first
 * one). Passes repeat until none lowers the error. The k values are then written into column
 * `indexOfColumnBeingOptimized` of the matrix being optimized and the final error is returned.
 *
 * This is the literal evaluation, one AND, OR, XOR and popcount per candidate; faster evaluations
 * must reproduce its results bit for bit and are tested against it.
 *
 * Concurrency: the calculator has no state between calls, so one instance serves all threads.
 * Threads optimize different columns of one matrix, and neighbouring columns share 64-bit words;
 * in the parallel configuration the k final writes therefore use atomic word updates
 * (DiscreteMatrix::SetValueAtomically), in the serial one plain writes. The class lives in the
 * configuration namespace because of that difference.
 */
#ifndef ENGINE_GREEDY_COVER_CALCULATOR_H
#define ENGINE_GREEDY_COVER_CALCULATOR_H

#include <cstdint>

#include "BuildConfiguration.h"

class DiscreteMatrix;
class DiscreteVectorBitMagician;
class DiscreteVectorStorageInfo;

inline namespace FACTORIZER_CONFIGURATION {

class GreedyCoverCalculator {
 public:
  GreedyCoverCalculator();
  virtual ~GreedyCoverCalculator();

  GreedyCoverCalculator(const GreedyCoverCalculator&) = delete;
  GreedyCoverCalculator& operator=(const GreedyCoverCalculator&) = delete;

  /// dataVector: packed vector of length L (layout storageInfoForVectorsWithSameLengthAsData).
  /// matrixBeingOptimized: k rows; only element (l, indexOfColumnBeingOptimized) of each row l
  /// is written, its old value is never read. otherFactorMatrix: k rows of length L. valueMasks:
  /// s rows of length L. storageInfoForMatrixBeingOptimizedVectors: layout of the rows of
  /// matrixBeingOptimized. binaryOnly: values may only become s-1. Returns the final error, the
  /// sum over the L elements of |data - reconstruction|.
  int32_t CalculateGreedyCover(const uint64_t* dataVector, DiscreteMatrix* matrixBeingOptimized,
                               const DiscreteMatrix* otherFactorMatrix, int32_t indexOfColumnBeingOptimized,
                               const DiscreteMatrix* valueMasks,
                               const DiscreteVectorStorageInfo* storageInfoForVectorsWithSameLengthAsData,
                               const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors,
                               bool binaryOnly) const;

 private:
  DiscreteVectorBitMagician* discreteVectorBitMagician;  ///< stateless kernels; owned
};

}  // namespace FACTORIZER_CONFIGURATION

#endif
