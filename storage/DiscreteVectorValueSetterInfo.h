/**
 * @file DiscreteVectorValueSetterInfo.h
 * @brief Precomputed masks that write one value into one element of a packed vector.
 *
 * For element e and value v (layout in DiscreteVectorStorageInfo.h) the info holds, for each word
 * of the run of words that e's field touches (starting at
 * DiscreteVectorStorageInfo::FirstWordOfElement(e), `numDiscreteVectorElementIndicesToSet` words
 * long), an AND mask (field bits 0, all else 1) and an OR mask (the last v positions of the field
 * 1, all else 0). Writing is, for each position i of the run, W[first + i] &= and[i];
 * W[first + i] |= or[i]. Other elements and tail bits are untouched.
 *
 * The masks depend only on v and on where the field starts inside its first word, (e·w) mod 64,
 * so one info serves every element of the same residue class.
 */
#ifndef STORAGE_DISCRETE_VECTOR_VALUE_SETTER_INFO_H
#define STORAGE_DISCRETE_VECTOR_VALUE_SETTER_INFO_H

#include <cstdint>

class DiscreteVectorValueSetterInfo {
 public:
  /// The masks that write `valueToSet` into element `indexOfElementToSet` for s = numScaleValues.
  DiscreteVectorValueSetterInfo(int64_t indexOfElementToSet, int32_t valueToSet, int32_t numScaleValues);
  virtual ~DiscreteVectorValueSetterInfo();

  DiscreteVectorValueSetterInfo(const DiscreteVectorValueSetterInfo&) = delete;
  DiscreteVectorValueSetterInfo& operator=(const DiscreteVectorValueSetterInfo&) = delete;

  int32_t numDiscreteVectorElementIndicesToSet;  ///< length of the word run (>= 1)
  /// OR mask per word of the run: the positions value v sets are 1; owned.
  uint64_t* correspondingBitwiseOrMasksToUseForSetting;
  /// AND mask per word of the run: the field's positions are 0, every other bit 1; owned.
  uint64_t* correspondingBitwiseAndMasksToUseForSetting;
};

#endif
