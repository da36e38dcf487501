#include "GreedyCoverCalculator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "BitPositionMapper.h"
#include "DiscreteFactorMatrix.h"
#include "DiscreteVector.h"
#include "DiscreteVectorScalarProductCalculator.h"
#include "DiscreteVectorValueGetter.h"
#include "DiscreteVectorValueSetter.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

GreedyCoverCalculator::GreedyCoverCalculator(DiscreteVectorScalarProductCalculator* discreteVectorScalarProductCalculator,
                                             DiscreteVectorValueSetter* discreteVectorValueSetter, int32_t k, int32_t s)
    : discreteVectorScalarProductCalculator(discreteVectorScalarProductCalculator),
      numBytesInVector(8 * BitPositionMapper::WordCountForBits(k * (s - 1))),
      k(k),
      s(s),
      discreteVectorValueSetter(discreteVectorValueSetter),
      discreteVectorValueGetter(new DiscreteVectorValueGetter(k, s)) {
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
  integerScratches = new IntegerScratch*[numThreadSlots]();
  for (int32_t t = 0; t < numThreadSlots; ++t) integerScratches[t] = new IntegerScratch();
#else
  vectorToModify = new DiscreteVector(k * (s - 1));
  integerRepresentationOfOptimalVector = new int[k]();
  integerScratch = new IntegerScratch();
#endif
}

GreedyCoverCalculator::~GreedyCoverCalculator() {
#if defined(_OPENMP)
  // The count stored at construction: the thread count may have changed since.
  for (int32_t t = 0; t < numThreadSlots; ++t) delete integerScratches[t];
  delete[] integerScratches;
  for (int32_t t = 0; t < numThreadSlots; ++t) delete vectorsToModify[t];
  delete[] vectorsToModify;
  delete[] integerRepresentationOfOptimalVectorCollection;
#else
  delete integerScratch;
  delete[] integerRepresentationOfOptimalVector;
  delete vectorToModify;
#endif
  delete discreteVectorValueGetter;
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
  int* integerRepresentation =
      integerRepresentationOfOptimalVectorCollection + static_cast<int64_t>(threadNumber) * integerRepresentationSliceStride;
  IntegerScratch* scratch = integerScratches[threadNumber];
#else
  int* integerRepresentation = integerRepresentationOfOptimalVector;
  IntegerScratch* scratch = integerScratch;
#endif
  const size_t length = static_cast<size_t>(dataVectorLength);
  scratch->currentReconstruction.assign(length, 0);  // the zero vector reconstructs 0 everywhere
  scratch->otherFactorValues.resize(length * static_cast<size_t>(k));
  int* currentReconstruction = scratch->currentReconstruction.data();
  int* otherFactorValues = scratch->otherFactorValues.data();
  for (int32_t i = 0; i < dataVectorLength; ++i) {
    for (int32_t j = 0; j < k; ++j) {
      otherFactorValues[static_cast<size_t>(j) * length + i] = discreteVectorValueGetter->GetValue(otherMatrix->vectors[i], j);
    }
  }
  std::memset(vectorBeingOptimized->entries, 0, static_cast<size_t>(numBytesInVector));
  for (int32_t j = 0; j < k; ++j) integerRepresentation[j] = 0;

  int32_t bestError = 0;
  for (int32_t i = 0; i < dataVectorLength; ++i) bestError += std::abs(dataVector[i]);
  int32_t delta = -1;
  while (delta < 0) {
    delta = 0;
    int32_t mostProfitableValueToSet = -1;
    int32_t mostProfitableIndexToSet = -1;
    for (int32_t j = 0; j < k; ++j) {
      const int* otherValuesOfElement = otherFactorValues + static_cast<size_t>(j) * length;
      for (int32_t a = integerRepresentation[j] + 1; a < numScaleValues; ++a) {
        int32_t error = 0;
        for (int32_t i = 0; i < dataVectorLength; ++i) {
          const int candidate = std::max(currentReconstruction[i], std::min(a, otherValuesOfElement[i]));
          error += std::abs(candidate - dataVector[i]);
        }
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
      const int* otherValuesOfElement = otherFactorValues + static_cast<size_t>(mostProfitableIndexToSet) * length;
      for (int32_t i = 0; i < dataVectorLength; ++i) {
        currentReconstruction[i] = std::max(currentReconstruction[i], std::min(mostProfitableValueToSet, otherValuesOfElement[i]));
      }
    }
  }
}

void GreedyCoverCalculator::CalculateGreedyCoverLiteral(const int* dataVector, int32_t dataVectorLength,
                                                        int32_t numScaleValues, const DiscreteFactorMatrix* otherMatrix,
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
