/**
 * @file DiscreteVectorValueSetter.cpp
 * @brief Element writes through the setter infos: AND then OR on the listed words.
 */
#include "level/DiscreteVectorValueSetter.h"

#include "level/DiscreteVector.h"
#include "level/DiscreteVectorValueSetterInfo.h"

namespace level {

// Writes an element by looking up the masks prepared for its index and value, then clearing and
// refilling its field. The constructor builds the full table of k times s infos, which SetValue
// reads without range checks.
DiscreteVectorValueSetter::DiscreteVectorValueSetter(int32_t k, int32_t s)
    : setterInfos(new DiscreteVectorValueSetterInfo**[k]()), k(k), s(s) {
  for (int32_t j = 0; j < k; ++j) {
    setterInfos[j] = new DiscreteVectorValueSetterInfo*[s]();
    // Value 0 needs an info too: its AND masks clear the field and its OR masks add nothing.
    for (int32_t v = 0; v < s; ++v) setterInfos[j][v] = new DiscreteVectorValueSetterInfo(j, v, k, s);
  }
}

void DiscreteVectorValueSetter::SetValue(DiscreteVector* vector1, int32_t index, int32_t value) {
  const DiscreteVectorValueSetterInfo* setterInfo = setterInfos[index][value];
  uint64_t* entries = vector1->entries;
  for (int32_t i = 0; i < setterInfo->numDiscreteVectorElementIndicesToSet; ++i) {
    const int32_t indexOfUlongToModify = setterInfo->discreteVectorElementIndicesToSet[i];
    // Clearing must come first, since OR can only add bits: lowering 3 to 1 without it would leave
    // 3 set bits.
    entries[indexOfUlongToModify] &= setterInfo->correspondingBitwiseAndMasksToUseForSetting[indexOfUlongToModify];
    entries[indexOfUlongToModify] |= setterInfo->correspondingBitwiseOrMasksToUseForSetting[indexOfUlongToModify];
  }
}

DiscreteVectorValueSetter::~DiscreteVectorValueSetter() {
  for (int32_t j = 0; j < k; ++j) {
    // A null row has no inner array to walk.
    if (setterInfos[j] == nullptr) continue;
    for (int32_t v = 0; v < s; ++v) delete setterInfos[j][v];
    delete[] setterInfos[j];
  }
  delete[] setterInfos;
}

}  // namespace level
