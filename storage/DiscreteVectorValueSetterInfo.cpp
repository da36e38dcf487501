/**
 * @file DiscreteVectorValueSetterInfo.cpp
 * @brief Builds the per-word AND/OR masks that write one value into one element.
 */
#include "storage/DiscreteVectorValueSetterInfo.h"

#include "storage/DiscreteVectorStorageInfo.h"

// Prepares the masks that overwrite one element with a fixed value. The constructor works out two
// position ranges, the whole field to clear and its last positions to set, and cuts both into
// per-word masks over the same run of words. A writer then applies the AND mask and the OR mask to
// each word in turn.
DiscreteVectorValueSetterInfo::DiscreteVectorValueSetterInfo(int64_t indexOfElementToSet, int32_t valueToSet,
                                                             int32_t numScaleValues) {
  constexpr int64_t bitWidth = DiscreteVectorStorageInfo::numBitsInUlonglong;
  const int64_t widthOfAValueInBits = numScaleValues - 1;
  const int64_t startingBitIndexInclusiveForValueToBeCleared = indexOfElementToSet * widthOfAValueInBits;
  const int64_t endingBitIndexInclusiveForValueToBeCleared = startingBitIndexInclusiveForValueToBeCleared + widthOfAValueInBits - 1;
  // Value v sets the last v positions of the field; v = 0 gives an empty run.
  const int64_t endingBitIndexInclusiveForValueToBeSetToOne = endingBitIndexInclusiveForValueToBeCleared;
  // With s = 4, element 1 ends at position 5, so value 2 starts at 4. Value 0 starts at 6, past
  // the end, which makes its OR masks zero.
  const int64_t startingBitIndexInclusiveForValueToBeSetToOne = endingBitIndexInclusiveForValueToBeSetToOne - valueToSet + 1;

  // The run spans the whole field, not just the set bits, so words that receive no ones are still
  // cleared.
  const int64_t firstWord = startingBitIndexInclusiveForValueToBeCleared / bitWidth;
  const int64_t lastWord = endingBitIndexInclusiveForValueToBeCleared / bitWidth;
  numDiscreteVectorElementIndicesToSet = static_cast<int32_t>(lastWord - firstWord + 1);
  correspondingBitwiseOrMasksToUseForSetting = new uint64_t[numDiscreteVectorElementIndicesToSet];
  correspondingBitwiseAndMasksToUseForSetting = new uint64_t[numDiscreteVectorElementIndicesToSet];
  for (int32_t i = 0; i < numDiscreteVectorElementIndicesToSet; ++i) {
    const int64_t word = firstWord + i;
    correspondingBitwiseOrMasksToUseForSetting[i] = DiscreteVectorStorageInfo::MaskOfPositionsInWord(
        startingBitIndexInclusiveForValueToBeSetToOne, endingBitIndexInclusiveForValueToBeSetToOne, word);
    // Complemented so that bits outside the field are 1 and neighbouring elements and the tail
    // survive the AND.
    correspondingBitwiseAndMasksToUseForSetting[i] = ~DiscreteVectorStorageInfo::MaskOfPositionsInWord(
        startingBitIndexInclusiveForValueToBeCleared, endingBitIndexInclusiveForValueToBeCleared, word);
  }
}

DiscreteVectorValueSetterInfo::~DiscreteVectorValueSetterInfo() {
  delete[] correspondingBitwiseAndMasksToUseForSetting;
  delete[] correspondingBitwiseOrMasksToUseForSetting;
}
