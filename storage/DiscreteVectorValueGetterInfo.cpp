/**
 * @file DiscreteVectorValueGetterInfo.cpp
 * @brief Builds the per-word field masks that read one element.
 */
#include "storage/DiscreteVectorValueGetterInfo.h"

#include "storage/DiscreteVectorStorageInfo.h"

// Turns an element index into the masks that select its bits, one for each word its field touches.
// The constructor finds the field's first and last positions, divides them by 64 to get the word
// run, and lets MaskOfPositionsInWord cut out each word's share.
DiscreteVectorValueGetterInfo::DiscreteVectorValueGetterInfo(int64_t indexOfElementToGet, int32_t numScaleValues) {
  constexpr int64_t bitWidth = DiscreteVectorStorageInfo::numBitsInUlonglong;
  const int64_t widthOfAValueInBits = numScaleValues - 1;
  const int64_t startingBitAbsoluteIndexInclusive = indexOfElementToGet * widthOfAValueInBits;
  const int64_t endingBitAbsoluteIndexInclusive = startingBitAbsoluteIndexInclusive + widthOfAValueInBits - 1;
  const int64_t firstWord = startingBitAbsoluteIndexInclusive / bitWidth;
  const int64_t lastWord = endingBitAbsoluteIndexInclusive / bitWidth;
  // With s = 4, element 21 covers positions 63 to 65, so words 0 to 1 and length 2; element 0
  // needs one word.
  numDiscreteVectorElementIndicesToConsider = static_cast<int32_t>(lastWord - firstWord + 1);
  correspondingBitwiseAndMasksToUseForClearing = new uint64_t[numDiscreteVectorElementIndicesToConsider];
  for (int32_t i = 0; i < numDiscreteVectorElementIndicesToConsider; ++i) {
    correspondingBitwiseAndMasksToUseForClearing[i] = DiscreteVectorStorageInfo::MaskOfPositionsInWord(
        startingBitAbsoluteIndexInclusive, endingBitAbsoluteIndexInclusive, firstWord + i);
  }
}

DiscreteVectorValueGetterInfo::~DiscreteVectorValueGetterInfo() { delete[] correspondingBitwiseAndMasksToUseForClearing; }
