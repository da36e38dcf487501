/**
 * @file DiscreteVectorValueSetterInfo.h
 * @brief Precomputed masks that write one value into one element of a level vector.
 *
 * For element j and value v (w = s-1 bits per element, layout in DiscreteVector.h): the word list
 * names every word that holds a bit of the field (one word, or two when the field straddles a word
 * boundary; more only for w > 64), the AND masks clear the field and the OR masks set its last v
 * positions. Both mask arrays span the whole vector (W words) and are indexed by word index, not
 * by position in the word list; only the listed words are ever read. Writing is, for each listed
 * word x: W[x] = (W[x] AND andMask[x]) OR orMask[x]. No other element and no tail bit changes.
 */
#ifndef LEVEL_DISCRETE_VECTOR_VALUE_SETTER_INFO_H
#define LEVEL_DISCRETE_VECTOR_VALUE_SETTER_INFO_H

#include <cstdint>

namespace level {

class DiscreteVectorValueSetterInfo {
 public:
  /// Masks for writing valueToSet into element indexOfElementToSetFromZeroToKMinusOne of a level
  /// vector of k elements with numScaleValues values.
  DiscreteVectorValueSetterInfo(int32_t indexOfElementToSetFromZeroToKMinusOne, int32_t valueToSet, int32_t k,
                                int32_t numScaleValues);
  DiscreteVectorValueSetterInfo(const DiscreteVectorValueSetterInfo&) = delete;
  DiscreteVectorValueSetterInfo& operator=(const DiscreteVectorValueSetterInfo&) = delete;
  virtual ~DiscreteVectorValueSetterInfo();

  int32_t numDiscreteVectorElementIndicesToSet;          ///< length of the word list
  int32_t* discreteVectorElementIndicesToSet;            ///< ascending consecutive word indices; owned
  uint64_t* correspondingBitwiseOrMasksToUseForSetting;  ///< W words: the last v field positions set; owned
  uint64_t* correspondingBitwiseAndMasksToUseForSetting; ///< W words: field positions 0, all else 1; owned
};

}  // namespace level

#endif
