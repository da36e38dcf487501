/**
 * @file DiscreteVectorValueGetterInfo.h
 * @brief Precomputed field mask that reads one element of a level vector.
 *
 * For element j (layout in DiscreteVector.h): the same word list as the setter infos of that
 * element, and a W-word mask array, indexed by word index, holding the positions of the field
 * (not complemented). The value is the sum over the listed words x of popcount(W[x] AND mask[x]),
 * because a value v is stored as v set bits of its field.
 */
#ifndef LEVEL_DISCRETE_VECTOR_VALUE_GETTER_INFO_H
#define LEVEL_DISCRETE_VECTOR_VALUE_GETTER_INFO_H

#include <cstdint>

namespace level {

class DiscreteVectorValueGetterInfo {
 public:
  /// Mask for reading element indexOfElementToGetFromZeroToKMinusOne of a level vector of k
  /// elements with numScaleValues values.
  DiscreteVectorValueGetterInfo(int32_t indexOfElementToGetFromZeroToKMinusOne, int32_t k, int32_t numScaleValues);
  DiscreteVectorValueGetterInfo(const DiscreteVectorValueGetterInfo&) = delete;
  DiscreteVectorValueGetterInfo& operator=(const DiscreteVectorValueGetterInfo&) = delete;
  virtual ~DiscreteVectorValueGetterInfo();

  int32_t numDiscreteVectorElementIndicesToConsider;      ///< length of the word list
  int32_t* discreteVectorElementIndicesToConsider;        ///< ascending consecutive word indices; owned
  uint64_t* correspondingBitwiseAndMasksToUseForClearing; ///< W words: field positions 1, all else 0; owned
};

}  // namespace level

#endif
