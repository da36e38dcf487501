#include "GreedyCoverCalculator.h"

#include <cstdlib>
#include <cstring>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "BitPositionMapper.h"
#include "DiscreteFactorMatrix.h"
#include "DiscreteVector.h"
#include "DiscreteVectorScalarProductCalculator.h"
#include "DiscreteVectorValueSetter.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

GreedyCoverCalculator::GreedyCoverCalculator(DiscreteVectorScalarProductCalculator* discreteVectorScalarProductCalculator,
                                             DiscreteVectorValueSetter* discreteVectorValueSetter, int32_t k, int32_t s)
    : discreteVectorScalarProductCalculator(discreteVectorScalarProductCalculator),
      numBytesInVector(8 * BitPositionMapper::WordCountForBits(k * (s - 1))),
      k(k),
      s(s),
      discreteVectorValueSetter(discreteVectorValueSetter) {
#if defined(_OPENMP)
  numBitsRequiredToRepresentVector = k * (s - 1);
  numThreadSlots = omp_get_max_threads();
  // Slices and scratch vectors of different threads lie on different cache lines, since every
  // candidate writes its thread's scratch vector.
  constexpr int32_t numIntsInCacheLine = BitPositionMapper::numBytesInCacheLine / static_cast<int32_t>(sizeof(int));
  integerRepresentationSliceStride = (k + numIntsInCacheLine - 1) / numIntsInCacheLine * numIntsInCacheLine + numIntsInCacheLine;
  integerRepresentationOfOptimalVectorCollection = new int[static_cast<int64_t>(numThreadSlots) * integerRepresentationSliceStride]();
  vectorsToModify = new DiscreteVector*[numThreadSlots]();
  const int32_t numWordsToAllocate = BitPositionMapper::PaddedWordCountForBits(numBitsRequiredToRepresentVector);
  for (int32_t t = 0; t < numThreadSlots; ++t) {
    vectorsToModify[t] = new DiscreteVector(numBitsRequiredToRepresentVector, numWordsToAllocate);
  }
#else
  vectorToModify = new DiscreteVector(k * (s - 1));
  integerRepresentationOfOptimalVector = new int[k]();
#endif
}

GreedyCoverCalculator::~GreedyCoverCalculator() {
#if defined(_OPENMP)
  // The count stored at construction: the thread count may have changed since.
  for (int32_t t = 0; t < numThreadSlots; ++t) delete vectorsToModify[t];
  delete[] vectorsToModify;
  delete[] integerRepresentationOfOptimalVectorCollection;
#else
  delete[] integerRepresentationOfOptimalVector;
  delete vectorToModify;
#endif
}

int32_t GreedyCoverCalculator::GetNumThreadSlots() const {
#if defined(_OPENMP)
  return numThreadSlots;
#else
  return 1;
#endif
}

int32_t GreedyCoverCalculator::CalculateError(const DiscreteVector* factorVector, const int* dataVector,
                                              int32_t dataVectorLength, const DiscreteFactorMatrix* otherMatrix) {
  int32_t error = 0;
  for (int32_t i = 0; i < dataVectorLength; ++i) {
    error += std::abs(discreteVectorScalarProductCalculator->CalculateScalarProduct(factorVector, otherMatrix->vectors[i]) -
                      dataVector[i]);
  }
  return error;
}

void GreedyCoverCalculator::CalculateGreedyCover(const int* dataVector, int32_t dataVectorLength, int32_t numScaleValues,
                                                 const DiscreteFactorMatrix* otherMatrix,
                                                 DiscreteVector* vectorBeingOptimized) {
#if defined(_OPENMP)
  const int32_t threadNumber = omp_get_thread_num();
  DiscreteVector* scratch = vectorsToModify[threadNumber];
  int* integerRepresentation =
      integerRepresentationOfOptimalVectorCollection + static_cast<int64_t>(threadNumber) * integerRepresentationSliceStride;
#else
  DiscreteVector* scratch = vectorToModify;
  int* integerRepresentation = integerRepresentationOfOptimalVector;
#endif
  std::memset(vectorBeingOptimized->entries, 0, static_cast<size_t>(numBytesInVector));
  for (int32_t j = 0; j < k; ++j) integerRepresentation[j] = 0;

  int32_t bestError = CalculateError(vectorBeingOptimized, dataVector, dataVectorLength, otherMatrix);
  int32_t delta = -1;
  while (delta < 0) {
    delta = 0;
    int32_t mostProfitableValueToSet = -1;
    int32_t mostProfitableIndexToSet = -1;
    for (int32_t j = 0; j < k; ++j) {
      std::memcpy(scratch->entries, vectorBeingOptimized->entries, static_cast<size_t>(numBytesInVector));
      for (int32_t a = integerRepresentation[j] + 1; a < numScaleValues; ++a) {
        discreteVectorValueSetter->SetValue(scratch, j, a);
        const int32_t error = CalculateError(scratch, dataVector, dataVectorLength, otherMatrix);
        if (error < bestError) {
          delta = error - bestError;
          mostProfitableValueToSet = a;
          mostProfitableIndexToSet = j;
          bestError = error;
        }
      }
    }
    if (mostProfitableIndexToSet >= 0) {
      discreteVectorValueSetter->SetValue(vectorBeingOptimized, mostProfitableIndexToSet, mostProfitableValueToSet);
      integerRepresentation[mostProfitableIndexToSet] = mostProfitableValueToSet;
    }
  }
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
