/**
 * @file DiscreteVectorValueGetterInfo.cpp
 * @brief Builds the word list and the per-word field masks that read one element.
 */
#include "storage/DiscreteVectorValueGetterInfo.h"

#include "storage/DiscreteVectorStorageInfo.h"

DiscreteVectorValueGetterInfo::DiscreteVectorValueGetterInfo(
    int32_t indexOfElementToGetFromZeroToVectorDimensionMinusOne, int32_t numScaleValues,
    int32_t /*numUlonglongElementsRequiredToRepresentVectorInTotal: masks hold only the listed words*/) {
  constexpr int64_t bitWidth = DiscreteVectorStorageInfo::numBitsInUlonglong;
  const int64_t widthOfAValueInBits = numScaleValues - 1;
  const int64_t startingBitAbsoluteIndexInclusive = indexOfElementToGetFromZeroToVectorDimensionMinusOne * widthOfAValueInBits;
  const int64_t endingBitAbsoluteIndexInclusive = startingBitAbsoluteIndexInclusive + widthOfAValueInBits - 1;
  const int64_t firstWord = startingBitAbsoluteIndexInclusive / bitWidth;
  const int64_t lastWord = endingBitAbsoluteIndexInclusive / bitWidth;
  numDiscreteVectorElementIndicesToConsider = static_cast<int32_t>(lastWord - firstWord + 1);
  discreteVectorElementIndicesToConsider = new int32_t[numDiscreteVectorElementIndicesToConsider];
  correspondingBitwiseAndMasksToUseForClearing = new uint64_t[numDiscreteVectorElementIndicesToConsider];
  for (int32_t i = 0; i < numDiscreteVectorElementIndicesToConsider; ++i) {
    const int64_t word = firstWord + i;
    discreteVectorElementIndicesToConsider[i] = static_cast<int32_t>(word);
    correspondingBitwiseAndMasksToUseForClearing[i] = DiscreteVectorStorageInfo::MaskOfPositionsInWord(
        startingBitAbsoluteIndexInclusive, endingBitAbsoluteIndexInclusive, word);
  }
}

DiscreteVectorValueGetterInfo::~DiscreteVectorValueGetterInfo() {
  delete[] correspondingBitwiseAndMasksToUseForClearing;
  delete[] discreteVectorElementIndicesToConsider;
}
