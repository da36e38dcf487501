/**
 * @file DiscreteVectorValueGetterInfo.h
 * @brief Precomputed masks that read one element of a packed vector.
 *
 * For element e (layout in DiscreteVectorStorageInfo.h) the info holds, for each word of the run
 * of words that e's field touches, the mask that selects the field's bits. The run starts at word
 * DiscreteVectorStorageInfo::FirstWordOfElement(e) and is `numDiscreteVectorElementIndicesToConsider`
 * words long; the masks are indexed by the position in that run. The value is the sum over
 * position i of popcount(W[first + i] & mask[i]).
 *
 * The masks depend only on where the field starts inside its first word, (e·w) mod 64, so one
 * info serves every element of the same residue class; the descriptor keeps one per class.
 */
#ifndef STORAGE_DISCRETE_VECTOR_VALUE_GETTER_INFO_H
#define STORAGE_DISCRETE_VECTOR_VALUE_GETTER_INFO_H

#include <cstdint>

class DiscreteVectorValueGetterInfo {
 public:
  /// The masks of element `indexOfElementToGet` for s = numScaleValues (any element of its class).
  DiscreteVectorValueGetterInfo(int64_t indexOfElementToGet, int32_t numScaleValues);
  virtual ~DiscreteVectorValueGetterInfo();

  DiscreteVectorValueGetterInfo(const DiscreteVectorValueGetterInfo&) = delete;
  DiscreteVectorValueGetterInfo& operator=(const DiscreteVectorValueGetterInfo&) = delete;

  int32_t numDiscreteVectorElementIndicesToConsider;  ///< length of the word run (>= 1)
  /// Field-selecting mask per word of the run (field bits 1, not complemented); owned.
  uint64_t* correspondingBitwiseAndMasksToUseForClearing;
};

#endif
