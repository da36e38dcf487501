/**
 * @file DiscreteVectorStorageInfo.cpp
 * @brief Word counts and element tables of one packed vector layout.
 */
#include "storage/DiscreteVectorStorageInfo.h"

#include <algorithm>

#include "storage/DiscreteVectorValueGetterInfo.h"
#include "storage/DiscreteVectorValueSetterInfo.h"

int64_t DiscreteVectorStorageInfo::CountWordsForVector(int64_t vectorDimension, int64_t numDiscreteValues) {
  const int64_t numBits = vectorDimension * (numDiscreteValues - 1);
  int64_t numWords = (numBits + numBitsInUlonglong - 1) / numBitsInUlonglong;
  if (numWords % numNormalChunksIn128Bits != 0) numWords += numNormalChunksIn128Bits - numWords % numNormalChunksIn128Bits;
  return numWords;
}

uint64_t DiscreteVectorStorageInfo::MaskOfPositionsInWord(int64_t firstPosition, int64_t lastPosition,
                                                          int64_t wordIndex) {
  const int64_t wordStart = wordIndex * numBitsInUlonglong;
  const int64_t low = std::max(firstPosition, wordStart) - wordStart;
  const int64_t high = std::min(lastPosition, wordStart + numBitsInUlonglong - 1) - wordStart;
  if (low > high) return 0;
  // Offsets low..high inside the word are bits 63-low down to 63-high.
  return (~0ULL >> low) & (~0ULL << (numBitsInUlonglong - 1 - high));
}

DiscreteVectorStorageInfo::DiscreteVectorStorageInfo(int32_t vectorDimension, int32_t numDiscreteValues)
    : vectorDimension(vectorDimension),
      numDiscreteValues(numDiscreteValues),
      num128BitChunksInVector(0),
      numUlonglongElementsRequiredToRepresentVectorInTotal(0),
      numBytesRequiredToRepresentOneRowVectorInTotal(0),
      setterInfos(nullptr),
      getterInfos(nullptr) {
  const int32_t numWords = static_cast<int32_t>(CountWordsForVector(vectorDimension, numDiscreteValues));
  numUlonglongElementsRequiredToRepresentVectorInTotal = numWords;
  numBytesRequiredToRepresentOneRowVectorInTotal = numWords * numBytesInUlonglong;
  num128BitChunksInVector = numWords / numNormalChunksIn128Bits;

  setterInfos = new DiscreteVectorValueSetterInfo**[vectorDimension]();
  for (int32_t element = 0; element < vectorDimension; ++element) {
    setterInfos[element] = new DiscreteVectorValueSetterInfo*[numDiscreteValues]();
    for (int32_t value = 0; value < numDiscreteValues; ++value) {
      setterInfos[element][value] = new DiscreteVectorValueSetterInfo(element, value, numDiscreteValues, numWords);
    }
  }
  getterInfos = new DiscreteVectorValueGetterInfo*[vectorDimension]();
  for (int32_t element = 0; element < vectorDimension; ++element) {
    getterInfos[element] = new DiscreteVectorValueGetterInfo(element, numDiscreteValues, numWords);
  }
}

DiscreteVectorStorageInfo::~DiscreteVectorStorageInfo() {
  if (getterInfos != nullptr) {
    for (int32_t element = 0; element < vectorDimension; ++element) delete getterInfos[element];
    delete[] getterInfos;
  }
  if (setterInfos != nullptr) {
    for (int32_t element = 0; element < vectorDimension; ++element) {
      if (setterInfos[element] == nullptr) continue;
      for (int32_t value = 0; value < numDiscreteValues; ++value) delete setterInfos[element][value];
      delete[] setterInfos[element];
    }
    delete[] setterInfos;
  }
}

bool DiscreteVectorStorageInfo::IsValidPackedVector(const uint64_t* vector) const {
  const int64_t width = numDiscreteValues - 1;
  for (int32_t element = 0; element < vectorDimension; ++element) {
    const DiscreteVectorValueGetterInfo* getter = getterInfos[element];
    int32_t value = 0;
    for (int32_t i = 0; i < getter->numDiscreteVectorElementIndicesToConsider; ++i) {
      value += __builtin_popcountll(vector[getter->discreteVectorElementIndicesToConsider[i]] &
                                    getter->correspondingBitwiseAndMasksToUseForClearing[i]);
    }
    // A thermometer code of value v is exactly the bits the setter of v would write.
    const DiscreteVectorValueSetterInfo* setter = setterInfos[element][value];
    for (int32_t i = 0; i < setter->numDiscreteVectorElementIndicesToSet; ++i) {
      const uint64_t fieldBits = vector[setter->discreteVectorElementIndicesToSet[i]] &
                                 ~setter->correspondingBitwiseAndMasksToUseForSetting[i];
      if (fieldBits != setter->correspondingBitwiseOrMasksToUseForSetting[i]) return false;
    }
  }
  const int64_t firstTailPosition = static_cast<int64_t>(vectorDimension) * width;
  const int64_t lastTailPosition = static_cast<int64_t>(numUlonglongElementsRequiredToRepresentVectorInTotal) * numBitsInUlonglong - 1;
  for (int64_t word = firstTailPosition / numBitsInUlonglong; word < numUlonglongElementsRequiredToRepresentVectorInTotal; ++word) {
    if ((vector[word] & MaskOfPositionsInWord(firstTailPosition, lastTailPosition, word)) != 0) return false;
  }
  return true;
}
