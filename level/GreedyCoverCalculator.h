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
 * Two evaluations give identical results. CalculateGreedyCoverLiteral is the reference: every
 * candidate is written into a scratch vector and its error takes L scalar products.
 * CalculateGreedyCover uses the identity that makes that unnecessary: raising element j of x
 * from x_j to a > x_j changes the reconstruction of entry i from r_i = scalarProduct(x, O_i) to
 *
 *     max over l of min(x'_l, o_il) = max(r_i, min(a, o_ij)),
 *
 * because min(a, o_ij) ≥ min(x_j, o_ij). So with r_i kept per entry and the values o_ij of the
 * other matrix read once, a candidate's error is L integer operations; the candidates are tried
 * in the same order with the same strict comparisons, so the same raises are chosen.
 * CalculateGreedyCoverFromValues takes the values o_ij as a table, which the driver reads once
 * per update for all rows or columns; CalculateGreedyCover reads them itself on every call.
 *
 * Serial configuration: one set of scratch (vector, integer representation, integer buffers).
 * Parallel configuration: T sets, T = omp_get_max_threads() at construction, chosen by
 * omp_get_thread_num(); many threads may call at once, each for its own vectorBeingOptimized,
 * in a region of at most GetNumThreadSlots() threads. The integer buffers grow to the longest
 * data vector seen and are then reused; ReserveDataVectorLength grows them in advance, outside any
 * parallel region, so that no call inside one allocates.
 */
#ifndef LEVEL_GREEDY_COVER_CALCULATOR_H
#define LEVEL_GREEDY_COVER_CALCULATOR_H

#include <cstdint>
#include <vector>

#include "platform/BuildConfiguration.h"

namespace level {

class DiscreteFactorMatrix;
class DiscreteVector;
class DiscreteVectorValueGetter;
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
  /// Candidate errors through the identity above.
  void CalculateGreedyCover(const int* dataVector, int32_t dataVectorLength, int32_t numScaleValues,
                            const DiscreteFactorMatrix* otherMatrix, DiscreteVector* vectorBeingOptimized);

  /// The same, with the values of the other factor given: otherFactorValues[j·dataVectorLength + i]
  /// is element j of vector i of the other factor matrix, for j < k and i < dataVectorLength.
  void CalculateGreedyCoverFromValues(const int* dataVector, int32_t dataVectorLength, int32_t numScaleValues,
                                      const int* otherFactorValues, DiscreteVector* vectorBeingOptimized);

  /// Sizes every thread's buffer of CalculateGreedyCoverFromValues for data vectors of up to
  /// maxDataVectorLength entries. Call outside parallel regions.
  void ReserveDataVectorLength(int32_t maxDataVectorLength);

  /// The same result, every candidate evaluated with L scalar products: the reference.
  void CalculateGreedyCoverLiteral(const int* dataVector, int32_t dataVectorLength, int32_t numScaleValues,
                                   const DiscreteFactorMatrix* otherMatrix, DiscreteVector* vectorBeingOptimized);

  /// Threads that may call at once: T in the parallel configuration, 1 in the serial one.
  int32_t GetNumThreadSlots() const;

 private:
  /// Integer working buffers of one thread.
  struct IntegerScratch {
    std::vector<int> currentReconstruction;  ///< r_i, i < L
    std::vector<int> otherFactorValues;      ///< o_ij at j·L + i: one column of the other factor after another
  };

  /// Scratch slot of the calling thread: its number in the region (0 in the serial configuration).
  int32_t CallingThreadSlot() const;
  /// Clears vectorBeingOptimized and the slot's integer representation, which it returns.
  int* StartFromZero(int32_t slot, DiscreteVector* vectorBeingOptimized);
  IntegerScratch* IntegerScratchOfSlot(int32_t slot);
  int32_t CalculateError(const DiscreteVector* factorVector, const int* dataVector, int32_t dataVectorLength,
                         const DiscreteFactorMatrix* otherMatrix);

  DiscreteVectorScalarProductCalculator* discreteVectorScalarProductCalculator;  ///< not owned
  int32_t numBytesInVector;  ///< 8·ceil(k·(s-1) / 64), bytes of one level vector's words
  int32_t k;                 ///< elements per factor vector
  [[maybe_unused]] int32_t s;  ///< number of values
  DiscreteVectorValueSetter* discreteVectorValueSetter;  ///< not owned
  DiscreteVectorValueGetter* discreteVectorValueGetter;  ///< reads the other factor's values; owned
#if defined(_OPENMP)
  int32_t numBitsRequiredToRepresentVector;               ///< k·(s-1)
  int32_t numThreadSlots;                                 ///< T, omp_get_max_threads() at construction
  int32_t integerRepresentationSliceStride;               ///< ints from one thread's slice to the next, ≥ k + a cache line
  int* integerRepresentationOfOptimalVectorCollection;    ///< T slices of k values, slice t for thread t; owned
  DiscreteVector** vectorsToModify;                       ///< T scratch vectors, one per thread; owned
  IntegerScratch** integerScratches;                      ///< T integer buffers, one per thread; owned
#else
  DiscreteVector* vectorToModify;                         ///< scratch vector of k·(s-1) bits; owned
  int* integerRepresentationOfOptimalVector;              ///< k values: the vector being optimized; owned
  IntegerScratch* integerScratch;                         ///< integer buffers; owned
#endif
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
