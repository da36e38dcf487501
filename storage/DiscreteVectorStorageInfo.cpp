/**
 * @file DiscreteVectorStorageInfo.cpp
 * @brief Word counts and the per-residue-class element tables of one packed vector layout.
 */
#include "storage/DiscreteVectorStorageInfo.h"

#include <algorithm>
#include <bit>

#include "storage/DiscreteVectorValueGetterInfo.h"
#include "storage/DiscreteVectorValueSetterInfo.h"

// Derives the size of a packed vector and the mask tables for its elements. The constructor gets
// the word count and the offset period from the static helpers, then builds one getter per residue
// class and one setter per class and value; these in turn call MaskOfPositionsInWord for their
// masks. IsValidPackedVector uses both tables together: it reads a value with the getter and
// checks that the field matches what the setter of that value would write.
int64_t DiscreteVectorStorageInfo::CountWordsForVector(int64_t vectorDimension, int64_t numDiscreteValues) {
  const int64_t numBits = vectorDimension * (numDiscreteValues - 1);
  // Integer division rounded up: 65 bits give (65 + 63) / 64 = 2 words.
  int64_t numWords = (numBits + numBitsInUlonglong - 1) / numBitsInUlonglong;
  // Makes an odd count even: d = 3, s = 4 needs 9 bits, so 1 word becomes 2. Zero words stay zero.
  if (numWords % numNormalChunksIn128Bits != 0) numWords += numNormalChunksIn128Bits - numWords % numNormalChunksIn128Bits;
  return numWords;
}

// Clips the range to the word, then intersects two shifted all-ones masks. Positions 63 to 65 give
// offsets 63..63 in word 0, which is bit 0, and offsets 0..1 in word 1, which are bits 63 and 62.
uint64_t DiscreteVectorStorageInfo::MaskOfPositionsInWord(int64_t firstPosition, int64_t lastPosition,
                                                          int64_t wordIndex) {
  const int64_t wordStart = wordIndex * numBitsInUlonglong;
  const int64_t low = std::max(firstPosition, wordStart) - wordStart;
  const int64_t high = std::min(lastPosition, wordStart + numBitsInUlonglong - 1) - wordStart;
  // Also catches the empty range that a setter for value 0 passes. Past this point both shift
  // counts lie in 0..63; a shift by 64 would be undefined.
  if (low > high) return 0;
  // Offsets low..high inside the word are bits 63-low down to 63-high.
  return (~0ULL >> low) & (~0ULL << (numBitsInUlonglong - 1 - high));
}

int32_t DiscreteVectorStorageInfo::CountElementsInOffsetPeriod(int64_t numBitsPerValue) {
  // gcd(w, 64) is the largest power of two dividing both: 2^min(trailing zeros of w, 6).
  const int trailingZeros = std::min(std::countr_zero(static_cast<uint64_t>(numBitsPerValue)), 6);
  // Width 3 gives 64 and width 12 gives 16. Width 128 has 7 trailing zeros, capped at 6, and gives
  // 1, since each field then starts on a word boundary.
  return numBitsInUlonglong >> trailingZeros;
}

DiscreteVectorStorageInfo::DiscreteVectorStorageInfo(int32_t vectorDimension, int32_t numDiscreteValues)
    : vectorDimension(vectorDimension),
      numDiscreteValues(numDiscreteValues),
      num128BitChunksInVector(0),
      numUlonglongElementsRequiredToRepresentVectorInTotal(0),
      numBytesRequiredToRepresentOneRowVectorInTotal(0),
      numBitsRequiredToRepresentOneVectorValue(numDiscreteValues - 1),
      numElementClasses(0),
      elementClassMask(0),
      setterInfos(nullptr),
      getterInfos(nullptr) {
  const int32_t numWords = static_cast<int32_t>(CountWordsForVector(vectorDimension, numDiscreteValues));
  numUlonglongElementsRequiredToRepresentVectorInTotal = numWords;
  numBytesRequiredToRepresentOneRowVectorInTotal = numWords * numBytesInUlonglong;
  num128BitChunksInVector = numWords / numNormalChunksIn128Bits;

  const int32_t period = CountElementsInOffsetPeriod(numBitsRequiredToRepresentOneVectorValue);
  elementClassMask = period - 1;
  // A vector shorter than the period never reaches the higher classes: d = 3, s = 4 has period 64
  // but needs 3 classes and 12 setters.
  numElementClasses = std::min(vectorDimension, period);
  setterInfos = new DiscreteVectorValueSetterInfo*[static_cast<int64_t>(numElementClasses) * numDiscreteValues]();
  for (int32_t elementClass = 0; elementClass < numElementClasses; ++elementClass) {
    for (int32_t value = 0; value < numDiscreteValues; ++value) {
      // Element number c stands for its whole class. With s = 4, element 85 shares class 21: its
      // field starts at position 255, offset 63 of word 3, just as element 21 starts at offset 63
      // of word 0.
      setterInfos[elementClass * numDiscreteValues + value] =
          new DiscreteVectorValueSetterInfo(elementClass, value, numDiscreteValues);
    }
  }
  getterInfos = new DiscreteVectorValueGetterInfo*[numElementClasses]();
  for (int32_t elementClass = 0; elementClass < numElementClasses; ++elementClass) {
    getterInfos[elementClass] = new DiscreteVectorValueGetterInfo(elementClass, numDiscreteValues);
  }
}

DiscreteVectorStorageInfo::~DiscreteVectorStorageInfo() {
  if (getterInfos != nullptr) {
    for (int32_t elementClass = 0; elementClass < numElementClasses; ++elementClass) delete getterInfos[elementClass];
    delete[] getterInfos;
  }
  if (setterInfos != nullptr) {
    const int64_t numSetterInfos = static_cast<int64_t>(numElementClasses) * numDiscreteValues;
    for (int64_t i = 0; i < numSetterInfos; ++i) delete setterInfos[i];
    delete[] setterInfos;
  }
}

bool DiscreteVectorStorageInfo::IsValidPackedVector(const uint64_t* vector) const {
  for (int64_t element = 0; element < vectorDimension; ++element) {
    const uint64_t* field = vector + FirstWordOfElement(element);
    const DiscreteVectorValueGetterInfo* getter = GetterInfoOf(element);
    int32_t value = 0;
    for (int32_t i = 0; i < getter->numDiscreteVectorElementIndicesToConsider; ++i) {
      value += __builtin_popcountll(field[i] & getter->correspondingBitwiseAndMasksToUseForClearing[i]);
    }
    // A thermometer code of value v is exactly the bits the setter of v would write.
    const DiscreteVectorValueSetterInfo* setter = SetterInfoOf(element, value);
    // The counted value is at most s-1, so the setter lookup stays in range even for a malformed
    // field. With s = 4, a field 101 counts as 2, but the setter for 2 writes 011, so the vector
    // is rejected.
    for (int32_t i = 0; i < setter->numDiscreteVectorElementIndicesToSet; ++i) {
      // The complemented AND mask isolates the field, keeping neighbours in the same word out of
      // the comparison.
      const uint64_t fieldBits = field[i] & ~setter->correspondingBitwiseAndMasksToUseForSetting[i];
      if (fieldBits != setter->correspondingBitwiseOrMasksToUseForSetting[i]) return false;
    }
  }
  const int64_t firstTailPosition = static_cast<int64_t>(vectorDimension) * numBitsRequiredToRepresentOneVectorValue;
  const int64_t lastTailPosition = static_cast<int64_t>(numUlonglongElementsRequiredToRepresentVectorInTotal) * numBitsInUlonglong - 1;
  // For d = 3, s = 4 the tail starts at position 9, so bits 54 to 0 of word 0 and all of word 1
  // are tested. When the fields fill all N words, the loop does not run.
  for (int64_t word = firstTailPosition / numBitsInUlonglong; word < numUlonglongElementsRequiredToRepresentVectorInTotal; ++word) {
    if ((vector[word] & MaskOfPositionsInWord(firstTailPosition, lastTailPosition, word)) != 0) return false;
  }
  return true;
}
