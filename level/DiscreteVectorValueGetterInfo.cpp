/**
 * @file DiscreteVectorValueGetterInfo.cpp
 * @brief Word list and field mask of one element.
 */
#include "level/DiscreteVectorValueGetterInfo.h"

#include "level/BitPositionMapper.h"

namespace level {

// Works out which words hold one element's field and builds the mask that isolates it. The word
// list and the mask come from the same start and end positions, so a reader that visits the listed
// words meets the whole field.
DiscreteVectorValueGetterInfo::DiscreteVectorValueGetterInfo(int32_t indexOfElementToGetFromZeroToKMinusOne, int32_t k,
                                                             int32_t numScaleValues) {
  const int64_t widthOfAValueInBits = numScaleValues - 1;
  const int32_t numElementsRequiredToRepresentVectorInTotal =
      BitPositionMapper::WordCountForBits(k * (numScaleValues - 1));
  // The 64-bit width makes this product 64-bit as well, so a large element index does not overflow
  // it.
  const int64_t startingBitAbsoluteIndexInclusive = indexOfElementToGetFromZeroToKMinusOne * widthOfAValueInBits;
  const int64_t endingBitAbsoluteIndexInclusive = startingBitAbsoluteIndexInclusive + widthOfAValueInBits - 1;

  const int32_t firstWord = static_cast<int32_t>(startingBitAbsoluteIndexInclusive / BitPositionMapper::bitWidth);
  const int32_t lastWord = static_cast<int32_t>(endingBitAbsoluteIndexInclusive / BitPositionMapper::bitWidth);
  // For element 21 with 4 scale values the field is positions 63 to 65, so firstWord is 0,
  // lastWord is 1 and the list has 2 entries.
  numDiscreteVectorElementIndicesToConsider = lastWord - firstWord + 1;
  discreteVectorElementIndicesToConsider = new int32_t[numDiscreteVectorElementIndicesToConsider];
  for (int32_t i = 0; i < numDiscreteVectorElementIndicesToConsider; ++i) {
    discreteVectorElementIndicesToConsider[i] = firstWord + i;
  }

  // Starts at zero because only the field's positions are set afterwards; a stray bit in a listed
  // word would be counted as part of the value.
  correspondingBitwiseAndMasksToUseForClearing = new uint64_t[numElementsRequiredToRepresentVectorInTotal]();
  BitPositionMapper::SetPositions(correspondingBitwiseAndMasksToUseForClearing, startingBitAbsoluteIndexInclusive,
                                  endingBitAbsoluteIndexInclusive);
}

DiscreteVectorValueGetterInfo::~DiscreteVectorValueGetterInfo() {
  delete[] correspondingBitwiseAndMasksToUseForClearing;
  delete[] discreteVectorElementIndicesToConsider;
}

}  // namespace level
