/**
 * @file GreedyCoverCalculator.cpp
 * @brief The greedy cover update, one candidate raise at a time.
 */
#include "GreedyCoverCalculator.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "DiscreteMatrix.h"
#include "DiscreteVectorBitMagician.h"
#include "DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

GreedyCoverCalculator::GreedyCoverCalculator() : discreteVectorBitMagician(new DiscreteVectorBitMagician()) {}

GreedyCoverCalculator::~GreedyCoverCalculator() { delete discreteVectorBitMagician; }

int32_t GreedyCoverCalculator::CalculateGreedyCover(
    const uint64_t* dataVector, DiscreteMatrix* matrixBeingOptimized, const DiscreteMatrix* otherFactorMatrix,
    int32_t indexOfColumnBeingOptimized, const DiscreteMatrix* valueMasks,
    const DiscreteVectorStorageInfo* storageInfoForVectorsWithSameLengthAsData,
    const DiscreteVectorStorageInfo* storageInfoForMatrixBeingOptimizedVectors, bool binaryOnly) const {
  const DiscreteVectorStorageInfo* dataInfo = storageInfoForVectorsWithSameLengthAsData;
  const int32_t numFactors = matrixBeingOptimized->numRows;
  const int32_t numScaleValues = dataInfo->numDiscreteValues;
  const int32_t numWords = dataInfo->numUlonglongElementsRequiredToRepresentVectorInTotal;

  // Working data, zero-filled: the factor values beside the packed reconstruction they give.
  std::unique_ptr<int32_t[]> vectorVHoldingTheNewlyOptimizedColumn(new int32_t[numFactors]());
  std::unique_ptr<uint64_t[]> incrementalVector(new uint64_t[numWords]());
  std::unique_ptr<uint64_t[]> w(new uint64_t[numWords]());
  std::unique_ptr<uint64_t[]> resultantDataVectorAfterCandidateChange(new uint64_t[numWords]());
  std::unique_ptr<uint64_t[]> xorResult(new uint64_t[numWords]());

  // Error of the all-zero reconstruction: the sum of the data values.
  int32_t e_b = discreteVectorBitMagician->PopCount(dataVector, dataInfo);
  int32_t delta = 0;
  do {
    delta = 0;
    int32_t mostProfitableIndex = -1;
    int32_t mostProfitableValue = -1;
    for (int32_t i = 0; i < numFactors; ++i) {
      const int32_t currentValue = vectorVHoldingTheNewlyOptimizedColumn[i];
      const int32_t firstCandidateValue = binaryOnly ? std::max(currentValue + 1, numScaleValues - 1) : currentValue + 1;
      for (int32_t v = firstCandidateValue; v < numScaleValues; ++v) {
        const uint64_t* pointerToRowIOfOtherFactorMatrix = otherFactorMatrix->GetPointerToRow(i, dataInfo);
        const uint64_t* maskForValueV = valueMasks->GetPointerToRow(v, dataInfo);
        discreteVectorBitMagician->BitwiseAnd(pointerToRowIOfOtherFactorMatrix, maskForValueV, w.get(), dataInfo);
        discreteVectorBitMagician->BitwiseOr(incrementalVector.get(), w.get(), resultantDataVectorAfterCandidateChange.get(), dataInfo);
        discreteVectorBitMagician->BitwiseXor(resultantDataVectorAfterCandidateChange.get(), dataVector, xorResult.get(), dataInfo);
        const int32_t newError = discreteVectorBitMagician->PopCount(xorResult.get(), dataInfo);
        const int32_t newDelta = newError - e_b;
        if (newDelta < 0) {
          delta = newDelta;
          mostProfitableIndex = i;
          mostProfitableValue = v;
          e_b = newError;
        }
      }
    }
    if (mostProfitableIndex != -1) {
      // Capping a row at a higher value never lowers an element, so OR-ing the newly capped row
      // onto the reconstruction gives exactly the reconstruction of the new values.
      vectorVHoldingTheNewlyOptimizedColumn[mostProfitableIndex] = mostProfitableValue;
      discreteVectorBitMagician->BitwiseAnd(otherFactorMatrix->GetPointerToRow(mostProfitableIndex, dataInfo),
                                            valueMasks->GetPointerToRow(mostProfitableValue, dataInfo), w.get(), dataInfo);
      discreteVectorBitMagician->BitwiseOr(incrementalVector.get(), w.get(), resultantDataVectorAfterCandidateChange.get(), dataInfo);
      std::memcpy(incrementalVector.get(), resultantDataVectorAfterCandidateChange.get(),
                  dataInfo->numBytesRequiredToRepresentOneRowVectorInTotal);
    }
  } while (delta != 0);

  for (int32_t l = 0; l < numFactors; ++l) {
#if defined(_OPENMP)
    matrixBeingOptimized->SetValueAtomically(l, indexOfColumnBeingOptimized, vectorVHoldingTheNewlyOptimizedColumn[l],
                                             storageInfoForMatrixBeingOptimizedVectors);
#else
    matrixBeingOptimized->SetValue(l, indexOfColumnBeingOptimized, vectorVHoldingTheNewlyOptimizedColumn[l],
                                   storageInfoForMatrixBeingOptimizedVectors);
#endif
  }
  return e_b;
}

}  // namespace FACTORIZER_CONFIGURATION
