/**
 * @file DiscreteVectorScalarProductCalculator.cpp
 * @brief Max-min scalar product through the AND executor and the supremum, scratch per thread.
 */
#include "level/DiscreteVectorScalarProductCalculator.h"

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "level/BitPositionMapper.h"
#include "level/DiscreteVector.h"
#include "level/DiscreteVectorSupremumCalculator.h"
#include "level/IDiscreteVectorBitwiseAndExecutor.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

DiscreteVectorScalarProductCalculator::DiscreteVectorScalarProductCalculator(
    IDiscreteVectorBitwiseAndExecutor* discreteVectorBitwiseAndExecutor,
    DiscreteVectorSupremumCalculator* discreteVectorSupremumCalculator, int32_t k, int32_t s)
    : discreteVectorBitwiseAndExecutor(discreteVectorBitwiseAndExecutor),
      discreteVectorSupremumCalculator(discreteVectorSupremumCalculator) {
#if defined(_OPENMP)
  numBitsRequiredForVector = k * (s - 1);
  numTempDiscreteVectors = omp_get_max_threads();
  tempDiscreteVectors = new DiscreteVector*[numTempDiscreteVectors]();
  // Every call writes its thread's scratch vector: keep the threads' vectors on separate cache lines.
  const int32_t numWordsToAllocate = BitPositionMapper::PaddedWordCountForBits(numBitsRequiredForVector);
  for (int32_t t = 0; t < numTempDiscreteVectors; ++t) {
    tempDiscreteVectors[t] = new DiscreteVector(numBitsRequiredForVector, numWordsToAllocate);
  }
#else
  temporaryVector = new DiscreteVector(k * (s - 1));
#endif
}

DiscreteVectorScalarProductCalculator::~DiscreteVectorScalarProductCalculator() {
#if defined(_OPENMP)
  // The count stored at construction, not omp_get_max_threads() now: the caller may have
  // changed the thread count since.
  for (int32_t t = 0; t < numTempDiscreteVectors; ++t) delete tempDiscreteVectors[t];
  delete[] tempDiscreteVectors;
#else
  delete temporaryVector;
#endif
}

int32_t DiscreteVectorScalarProductCalculator::CalculateScalarProduct(const DiscreteVector* vector1,
                                                                      const DiscreteVector* vector2) {
#if defined(_OPENMP)
  DiscreteVector* t = tempDiscreteVectors[omp_get_thread_num()];
#else
  DiscreteVector* t = temporaryVector;
#endif
  discreteVectorBitwiseAndExecutor->BitwiseAnd(vector1, vector2, t);
  return discreteVectorSupremumCalculator->CalculateSupremum(t);
}

int32_t DiscreteVectorScalarProductCalculator::GetNumThreadSlots() const {
#if defined(_OPENMP)
  return numTempDiscreteVectors;
#else
  return 1;
#endif
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
