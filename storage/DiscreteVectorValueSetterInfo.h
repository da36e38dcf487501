/**
 * @file DiscreteVectorValueSetterInfo.h
 * @brief Precomputed masks that write one value into one element of a packed vector.
 *
 * For element e and value v (layout in DiscreteVectorStorageInfo.h) the info lists the words
 * that hold a bit of e's field, in ascending order, and for each listed word an AND mask (field
 * bits 0, all else 1) and an OR mask (the last v positions of the field 1, all else 0). Writing
 * is, for each position i of the list, W[list[i]] &= and[i]; W[list[i]] |= or[i]. Other elements
 * and tail bits are untouched.
 *
 * The mask arrays are indexed by the position in the word list, not by the word index, and hold
 * only the listed words: a vector of N words would otherwise cost N words per info and
 * 8·N·d·(2s+1) bytes per descriptor, the square of the vector length.
 */
#ifndef STORAGE_DISCRETE_VECTOR_VALUE_SETTER_INFO_H
#define STORAGE_DISCRETE_VECTOR_VALUE_SETTER_INFO_H

#include <cstdint>

class DiscreteVectorValueSetterInfo {
 public:
  DiscreteVectorValueSetterInfo(int32_t indexOfElementToSetFromZeroToVectorDimensionMinusOne,
                                int32_t valueToSet, int32_t numScaleValues,
                                int32_t numUlonglongElementsRequiredToRepresentVectorInTotal);
  virtual ~DiscreteVectorValueSetterInfo();

  DiscreteVectorValueSetterInfo(const DiscreteVectorValueSetterInfo&) = delete;
  DiscreteVectorValueSetterInfo& operator=(const DiscreteVectorValueSetterInfo&) = delete;

  int32_t numDiscreteVectorElementIndicesToSet;  ///< length of the word list (>= 1)
  int32_t* discreteVectorElementIndicesToSet;    ///< ascending consecutive word indices; owned
  /// OR mask per listed word: the positions value v sets are 1; owned.
  uint64_t* correspondingBitwiseOrMasksToUseForSetting;
  /// AND mask per listed word: the field's positions are 0, every other bit 1; owned.
  uint64_t* correspondingBitwiseAndMasksToUseForSetting;
};

#endif
