/**
 * @file DiscreteVectorValueSetterInfo.cpp
 * @brief Builds the word list and the per-word AND/OR masks that write one value.
 */
#include "storage/DiscreteVectorValueSetterInfo.h"

#include "storage/DiscreteVectorStorageInfo.h"

DiscreteVectorValueSetterInfo::DiscreteVectorValueSetterInfo(
    int32_t indexOfElementToSetFromZeroToVectorDimensionMinusOne, int32_t valueToSet, int32_t numScaleValues,
    int32_t /*numUlonglongElementsRequiredToRepresentVectorInTotal: masks hold only the listed words*/) {
  constexpr int64_t bitWidth = DiscreteVectorStorageInfo::numBitsInUlonglong;
  const int64_t widthOfAValueInBits = numScaleValues - 1;
  const int64_t element = indexOfElementToSetFromZeroToVectorDimensionMinusOne;
  const int64_t startingBitIndexInclusiveForValueToBeCleared = element * widthOfAValueInBits;
  const int64_t endingBitIndexInclusiveForValueToBeCleared = startingBitIndexInclusiveForValueToBeCleared + widthOfAValueInBits - 1;
  // Value v sets the last v positions of the field; v = 0 gives an empty run.
  const int64_t endingBitIndexInclusiveForValueToBeSetToOne = endingBitIndexInclusiveForValueToBeCleared;
  const int64_t startingBitIndexInclusiveForValueToBeSetToOne = endingBitIndexInclusiveForValueToBeSetToOne - valueToSet + 1;

  const int64_t smallestIndexInclusiveOfAnElementThatNeedsToBeModified = startingBitIndexInclusiveForValueToBeCleared / bitWidth;
  const int64_t largestIndexInclusiveOfAnElementThatNeedsToBeModified = endingBitIndexInclusiveForValueToBeCleared / bitWidth;
  numDiscreteVectorElementIndicesToSet =
      static_cast<int32_t>(largestIndexInclusiveOfAnElementThatNeedsToBeModified - smallestIndexInclusiveOfAnElementThatNeedsToBeModified + 1);
  discreteVectorElementIndicesToSet = new int32_t[numDiscreteVectorElementIndicesToSet];
  correspondingBitwiseOrMasksToUseForSetting = new uint64_t[numDiscreteVectorElementIndicesToSet];
  correspondingBitwiseAndMasksToUseForSetting = new uint64_t[numDiscreteVectorElementIndicesToSet];
  for (int32_t i = 0; i < numDiscreteVectorElementIndicesToSet; ++i) {
    const int64_t word = smallestIndexInclusiveOfAnElementThatNeedsToBeModified + i;
    discreteVectorElementIndicesToSet[i] = static_cast<int32_t>(word);
    correspondingBitwiseOrMasksToUseForSetting[i] = DiscreteVectorStorageInfo::MaskOfPositionsInWord(
        startingBitIndexInclusiveForValueToBeSetToOne, endingBitIndexInclusiveForValueToBeSetToOne, word);
    correspondingBitwiseAndMasksToUseForSetting[i] = ~DiscreteVectorStorageInfo::MaskOfPositionsInWord(
        startingBitIndexInclusiveForValueToBeCleared, endingBitIndexInclusiveForValueToBeCleared, word);
  }
}

DiscreteVectorValueSetterInfo::~DiscreteVectorValueSetterInfo() {
  delete[] correspondingBitwiseAndMasksToUseForSetting;
  delete[] correspondingBitwiseOrMasksToUseForSetting;
  delete[] discreteVectorElementIndicesToSet;
}
