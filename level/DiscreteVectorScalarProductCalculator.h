/**
 * @file DiscreteVectorScalarProductCalculator.h
 * @brief Max-min scalar product of two level vectors: AND into scratch, then the supremum.
 *
 * The scalar product of usage vector i and basis vector j is max over l of min(U(i,l), B(l,j)),
 * the reconstructed data entry (i, j). The minimum is one AND (through the executor) into a
 * scratch vector, the maximum one binary search (DiscreteVectorSupremumCalculator).
 *
 * Serial configuration: one scratch vector; one thread at a time. Parallel configuration: one
 * scratch vector per thread, T of them, T = omp_get_max_threads() at construction; a call uses the
 * scratch of omp_get_thread_num(). Callers inside a parallel region must run it with at most
 * GetNumThreadSlots() threads and without nesting (the level driver runs every region with
 * num_threads(T), so raising the thread count after construction is harmless).
 */
#ifndef LEVEL_DISCRETE_VECTOR_SCALAR_PRODUCT_CALCULATOR_H
#define LEVEL_DISCRETE_VECTOR_SCALAR_PRODUCT_CALCULATOR_H

#include <cstdint>

#include "platform/BuildConfiguration.h"

namespace level {

class DiscreteVector;
class DiscreteVectorSupremumCalculator;
class IDiscreteVectorBitwiseAndExecutor;

inline namespace FACTORIZER_CONFIGURATION {

class DiscreteVectorScalarProductCalculator {
 public:
  /// Neither the executor nor the supremum calculator is owned; both must outlive this object.
  DiscreteVectorScalarProductCalculator(IDiscreteVectorBitwiseAndExecutor* discreteVectorBitwiseAndExecutor,
                                        DiscreteVectorSupremumCalculator* discreteVectorSupremumCalculator, int32_t k,
                                        int32_t s);
  DiscreteVectorScalarProductCalculator(const DiscreteVectorScalarProductCalculator&) = delete;
  DiscreteVectorScalarProductCalculator& operator=(const DiscreteVectorScalarProductCalculator&) = delete;
  virtual ~DiscreteVectorScalarProductCalculator();

  /// max over j of min(vector1 element j, vector2 element j), 0..s-1. Overwrites the calling
  /// thread's scratch vector only.
  int32_t CalculateScalarProduct(const DiscreteVector* vector1, const DiscreteVector* vector2);

  /// Threads that may call at once: T in the parallel configuration, 1 in the serial one.
  int32_t GetNumThreadSlots() const;

 private:
  IDiscreteVectorBitwiseAndExecutor* discreteVectorBitwiseAndExecutor;   ///< not owned
  DiscreteVectorSupremumCalculator* discreteVectorSupremumCalculator;    ///< not owned
#if defined(_OPENMP)
  DiscreteVector** tempDiscreteVectors;  ///< numTempDiscreteVectors scratch vectors of k·(s-1) bits, owned
  int32_t numTempDiscreteVectors;        ///< T, omp_get_max_threads() at construction
  int32_t numBitsRequiredForVector;      ///< k·(s-1)
#else
  DiscreteVector* temporaryVector;  ///< scratch vector of k·(s-1) bits, owned
#endif
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
