/**
 * @file DiscreteVectorSupremumCalculator.cpp
 * @brief Value masks and the binary search for the largest value.
 */
#include "level/DiscreteVectorSupremumCalculator.h"

#include <iostream>

#include "level/BitPositionMapper.h"
#include "level/DiscreteVector.h"

namespace level {

// Finds the largest element of a level vector by comparing whole words with masks built once in
// the constructor. CalculateSupremum halves the range of possible values, and Exceeds answers its
// one question: does some element lie above this value?
DiscreteVectorSupremumCalculator::DiscreteVectorSupremumCalculator(int32_t k, int32_t s)
    : masks(nullptr), numElementsRequiredToRepresentVectorInTotal(0), s(s) {
  const int64_t widthOfAValueInBits = s - 1;
  const int32_t totalNumberOfBitsRequiredToRepresentVector = k * (s - 1);
  numElementsRequiredToRepresentVectorInTotal =
      BitPositionMapper::WordCountForBits(totalNumberOfBitsRequiredToRepresentVector);
  masks = new uint64_t[static_cast<int64_t>(s) * numElementsRequiredToRepresentVectorInTotal]();
  for (int32_t i = 0; i < s; ++i) {
    uint64_t* mask = masks + static_cast<int64_t>(i) * numElementsRequiredToRepresentVectorInTotal;
    for (int32_t j = 0; j < k; ++j) {
      const int64_t endingBitIndexInclusiveForValueToBeSetToOne = widthOfAValueInBits * (j + 1) - 1;
      // For i = 0 the start is one past the end, an empty range, so mask 0 stays zero.
      const int64_t startingBitIndexInclusiveForValueToBeSetToOne = endingBitIndexInclusiveForValueToBeSetToOne - i + 1;
      BitPositionMapper::SetPositions(mask, startingBitIndexInclusiveForValueToBeSetToOne,
                                      endingBitIndexInclusiveForValueToBeSetToOne);
    }
  }
}

DiscreteVectorSupremumCalculator::~DiscreteVectorSupremumCalculator() { delete[] masks; }

bool DiscreteVectorSupremumCalculator::Exceeds(const DiscreteVector* vector, int32_t maskIndex) const {
  const uint64_t* mask = GetMask(maskIndex);
  const uint64_t* words = vector->entries;
  // The vector's word count bounds the loop, so it must not exceed W, or the reads would run into
  // the next mask.
  for (int32_t w = 0; w < vector->numArrayEntries; ++w) {
    if ((words[w] | mask[w]) > mask[w]) return true;
  }
  return false;
}

int32_t DiscreteVectorSupremumCalculator::CalculateSupremum(const DiscreteVector* vector) const {
  int32_t imax = s - 1;
  int32_t imin = 0;
  // This establishes the lower bound of the search. Without it an all-zero vector with s = 3 would
  // return 1.
  if (!Exceeds(vector, 0)) return 0;
  while (imax >= imin) {
    const int32_t mid = (imin + imax) / 2;
    const bool isGreater = Exceeds(vector, mid);
    if (isGreater) {
      // With neighbouring bounds mid equals imin and could not advance, so the answer is imax.
      if (imin + 1 == imax) return imax;
      imin = mid;
    } else {
      // With s = 5 and largest value 3, mid = 2 is exceeded and imin becomes 2; then mid = 3 is
      // not, and 3 is returned.
      if (imin + 1 == mid) return mid;
      imax = mid;
    }
  }
  std::cout << "ERROR IN BINARY SEARCH: NO MATCH WAS FOUND" << std::endl;
  return -1;
}

}  // namespace level
