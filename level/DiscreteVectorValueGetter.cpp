/**
 * @file DiscreteVectorValueGetter.cpp
 * @brief Element reads through the getter infos: masked population counts.
 */
#include "level/DiscreteVectorValueGetter.h"

#include "level/DiscreteVector.h"
#include "level/DiscreteVectorValueGetterInfo.h"

namespace level {

// Reads an element by counting the set bits of its field. The constructor prepares one info per
// element, and GetValue applies the info picked by index, which it does not range-check.
DiscreteVectorValueGetter::DiscreteVectorValueGetter(int32_t k, int32_t s)
    : getterInfos(new DiscreteVectorValueGetterInfo*[k]()), k(k) {
  for (int32_t j = 0; j < k; ++j) getterInfos[j] = new DiscreteVectorValueGetterInfo(j, k, s);
}

DiscreteVectorValueGetter::~DiscreteVectorValueGetter() {
  for (int32_t j = 0; j < k; ++j) delete getterInfos[j];
  delete[] getterInfos;
}

int32_t DiscreteVectorValueGetter::GetValue(const DiscreteVector* vector, int32_t index) const {
  const DiscreteVectorValueGetterInfo* getterInfo = getterInfos[index];
  int32_t popCnt = 0;
  for (int32_t i = 0; i < getterInfo->numDiscreteVectorElementIndicesToConsider; ++i) {
    const int32_t indexOfUlongToModify = getterInfo->discreteVectorElementIndicesToConsider[i];
    // The mask removes bits of neighbouring elements that share the word.
    const uint64_t andResult =
        vector->entries[indexOfUlongToModify] & getterInfo->correspondingBitwiseAndMasksToUseForClearing[indexOfUlongToModify];
    // A field may straddle words: with s = 4, element 21 holds positions 63 to 65, so value 3
    // counts 1 in word 0 and 2 in word 1.
    popCnt += __builtin_popcountll(andResult);
  }
  return popCnt;
}

}  // namespace level
