/**
 * @file DiscreteVectorValueGetterInfo.h
 * @brief Precomputed masks that read one element of a packed vector.
 *
 * For element e (layout in DiscreteVectorStorageInfo.h) the info lists the words that hold a bit
 * of e's field and, per listed word, the mask that selects the field's bits. The value is the
 * sum over position i of the list of popcount(W[list[i]] & mask[i]). As for the setter, the mask
 * array is indexed by the position in the list and holds only the listed words.
 */
#ifndef STORAGE_DISCRETE_VECTOR_VALUE_GETTER_INFO_H
#define STORAGE_DISCRETE_VECTOR_VALUE_GETTER_INFO_H

#include <cstdint>

class DiscreteVectorValueGetterInfo {
 public:
  DiscreteVectorValueGetterInfo(int32_t indexOfElementToGetFromZeroToVectorDimensionMinusOne,
                                int32_t numScaleValues,
                                int32_t numUlonglongElementsRequiredToRepresentVectorInTotal);
  virtual ~DiscreteVectorValueGetterInfo();

  DiscreteVectorValueGetterInfo(const DiscreteVectorValueGetterInfo&) = delete;
  DiscreteVectorValueGetterInfo& operator=(const DiscreteVectorValueGetterInfo&) = delete;

  int32_t numDiscreteVectorElementIndicesToConsider;  ///< length of the word list (>= 1)
  int32_t* discreteVectorElementIndicesToConsider;    ///< ascending consecutive word indices; owned
  /// Field-selecting mask per listed word (field bits 1, not complemented); owned.
  uint64_t* correspondingBitwiseAndMasksToUseForClearing;
};

#endif
