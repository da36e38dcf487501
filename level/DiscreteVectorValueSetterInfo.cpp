/**
 * @file DiscreteVectorValueSetterInfo.cpp
 * @brief Word list and the AND and OR masks of one element and value.
 */
#include "level/DiscreteVectorValueSetterInfo.h"

#include "level/BitPositionMapper.h"

namespace level {

// Computes the masks and the word list that write one value into one element. Two position ranges
// drive everything: the whole field, which is cleared, and its last valueToSet positions, which
// are set. The second lies inside the first as long as valueToSet is between 0 and numScaleValues
// - 1, which keeps neighbouring elements untouched.
DiscreteVectorValueSetterInfo::DiscreteVectorValueSetterInfo(int32_t indexOfElementToSetFromZeroToKMinusOne,
                                                             int32_t valueToSet, int32_t k, int32_t numScaleValues) {
  const int64_t widthOfAValueInBits = numScaleValues - 1;
  const int32_t totalNumberOfBitsRequiredToRepresentVector = k * (numScaleValues - 1);
  const int32_t numElementsRequiredToRepresentVectorInTotal =
      BitPositionMapper::WordCountForBits(totalNumberOfBitsRequiredToRepresentVector);

  // The 64-bit 1 widens the sum before the multiplication.
  const int64_t endingBitIndexInclusiveForValueToBeSetToOne =
      (indexOfElementToSetFromZeroToKMinusOne + int64_t{1}) * widthOfAValueInBits - 1;
  // For element 21, 4 scale values and value 2, the field ends at 65 and the ones start at 64.
  // Value 0 gives a start one past the end, so no position is set.
  const int64_t startingBitIndexInclusiveForValueToBeSetToOne =
      endingBitIndexInclusiveForValueToBeSetToOne - valueToSet + 1;
  const int64_t startingBitIndexInclusiveForValueToBeCleared = indexOfElementToSetFromZeroToKMinusOne * widthOfAValueInBits;
  const int64_t endingBitIndexInclusiveForValueToBeCleared =
      startingBitIndexInclusiveForValueToBeCleared + widthOfAValueInBits - 1;

  // The words come from the cleared range, not from the ones. In the example with value 2 the ones
  // lie in word 1 alone, but position 63 in word 0 must still be cleared.
  const int32_t smallestIndexInclusiveOfAnElementThatNeedsToBeModified =
      static_cast<int32_t>(startingBitIndexInclusiveForValueToBeCleared / BitPositionMapper::bitWidth);
  const int32_t largestIndexInclusiveOfAnElementThatNeedsToBeModified =
      static_cast<int32_t>(endingBitIndexInclusiveForValueToBeCleared / BitPositionMapper::bitWidth);
  numDiscreteVectorElementIndicesToSet =
      largestIndexInclusiveOfAnElementThatNeedsToBeModified - smallestIndexInclusiveOfAnElementThatNeedsToBeModified + 1;
  discreteVectorElementIndicesToSet = new int32_t[numDiscreteVectorElementIndicesToSet];
  for (int32_t i = 0; i < numDiscreteVectorElementIndicesToSet; ++i) {
    discreteVectorElementIndicesToSet[i] = smallestIndexInclusiveOfAnElementThatNeedsToBeModified + i;
  }

  correspondingBitwiseOrMasksToUseForSetting = new uint64_t[numElementsRequiredToRepresentVectorInTotal]();
  BitPositionMapper::SetPositions(correspondingBitwiseOrMasksToUseForSetting,
                                  startingBitIndexInclusiveForValueToBeSetToOne,
                                  endingBitIndexInclusiveForValueToBeSetToOne);

  // Built first as the field's positions set to 1, then inverted below.
  correspondingBitwiseAndMasksToUseForSetting = new uint64_t[numElementsRequiredToRepresentVectorInTotal]();
  BitPositionMapper::SetPositions(correspondingBitwiseAndMasksToUseForSetting,
                                  startingBitIndexInclusiveForValueToBeCleared,
                                  endingBitIndexInclusiveForValueToBeCleared);
  // Inverting the whole array turns everything outside the field into ones, so the AND keeps other
  // elements and tail bits as they were.
  for (int32_t word = 0; word < numElementsRequiredToRepresentVectorInTotal; ++word) {
    correspondingBitwiseAndMasksToUseForSetting[word] = ~correspondingBitwiseAndMasksToUseForSetting[word];
  }
}

DiscreteVectorValueSetterInfo::~DiscreteVectorValueSetterInfo() {
  delete[] correspondingBitwiseAndMasksToUseForSetting;
  delete[] correspondingBitwiseOrMasksToUseForSetting;
  delete[] discreteVectorElementIndicesToSet;
}

}  // namespace level
