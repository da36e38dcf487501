/**
 * @file GreedyCoverCalculator.h
 * @brief Computes one factor vector (a usage row or a basis column) by greedy single raises.
 *
 * Error of a factor vector x against data vector d (length L) and the other factor matrix O:
 * E(x) = sum over i < L of |scalarProduct(x, O.vectors[i]) - d[i]|. Starting from the zero
 * vector, each pass tries every raise of one element j to a strictly higher value a (j ascending,
 * then a ascending), keeps the one with the smallest error (strict comparison, so ties go to the
 * lowest element and then the lowest value) and applies it; the first pass without a strictly
 * better raise ends the update. Values never decrease, and every applied raise lowers a
 * non-negative integer error, so the update always ends.
 *
 * Serial configuration: one scratch vector and one integer representation. Parallel
 * configuration: T of each, T = omp_get_max_threads() at construction, chosen by
 * omp_get_thread_num(); many threads may call at once, each for its own vectorBeingOptimized,
 * in a region of at most GetNumThreadSlots() threads.
 */
#ifndef LEVEL_GREEDY_COVER_CALCULATOR_H
#define LEVEL_GREEDY_COVER_CALCULATOR_H

#include <cstdint>

#include "BuildConfiguration.h"

namespace level {

class DiscreteFactorMatrix;
class DiscreteVector;
class DiscreteVectorValueSetter;

inline namespace FACTORIZER_CONFIGURATION {

class DiscreteVectorScalarProductCalculator;

class GreedyCoverCalculator {
 public:
  /// Neither argument is owned.
  GreedyCoverCalculator(DiscreteVectorScalarProductCalculator* discreteVectorScalarProductCalculator,
                        DiscreteVectorValueSetter* discreteVectorValueSetter, int32_t k, int32_t s);
  GreedyCoverCalculator(const GreedyCoverCalculator&) = delete;
  GreedyCoverCalculator& operator=(const GreedyCoverCalculator&) = delete;
  virtual ~GreedyCoverCalculator();

  /// Overwrites vectorBeingOptimized with the greedy factor vector for dataVector against the
  /// first dataVectorLength vectors of otherMatrix, trying values up to numScaleValues - 1.
  void CalculateGreedyCover(const int* dataVector, int32_t dataVectorLength, int32_t numScaleValues,
                            const DiscreteFactorMatrix* otherMatrix, DiscreteVector* vectorBeingOptimized);

  /// Threads that may call at once: T in the parallel configuration, 1 in the serial one.
  int32_t GetNumThreadSlots() const;

 private:
  int32_t CalculateError(const DiscreteVector* factorVector, const int* dataVector, int32_t dataVectorLength,
                         const DiscreteFactorMatrix* otherMatrix);

  DiscreteVectorScalarProductCalculator* discreteVectorScalarProductCalculator;  ///< not owned
  int32_t numBytesInVector;  ///< 8·ceil(k·(s-1) / 64), bytes of one level vector's words
  int32_t k;                 ///< elements per factor vector
  int32_t s;                 ///< number of values
  DiscreteVectorValueSetter* discreteVectorValueSetter;  ///< not owned
#if defined(_OPENMP)
  int32_t numBitsRequiredToRepresentVector;               ///< k·(s-1)
  int32_t numThreadSlots;                                 ///< T, omp_get_max_threads() at construction
  int32_t integerRepresentationSliceStride;               ///< ints from one thread's slice to the next, ≥ k + a cache line
  int* integerRepresentationOfOptimalVectorCollection;    ///< T slices of k values, slice t for thread t; owned
  DiscreteVector** vectorsToModify;                       ///< T scratch vectors, one per thread; owned
#else
  DiscreteVector* vectorToModify;                         ///< scratch vector of k·(s-1) bits; owned
  int* integerRepresentationOfOptimalVector;              ///< k values: the vector being optimized; owned
#endif
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
