/**
 * @file DiscreteVectorValueSetter.h
 * @brief Writes single values into level vectors of one k and s through precomputed masks.
 *
 * Holds one DiscreteVectorValueSetterInfo per element and value (0 included), so a write is a
 * table lookup and one AND and one OR per word the element touches. Read-only after
 * construction: any number of threads may write through it at once, each into its own vectors
 * (different level vectors never share a word).
 */
#ifndef LEVEL_DISCRETE_VECTOR_VALUE_SETTER_H
#define LEVEL_DISCRETE_VECTOR_VALUE_SETTER_H

#include <cstdint>

namespace level {

class DiscreteVector;
class DiscreteVectorValueSetterInfo;

class DiscreteVectorValueSetter {
 public:
  DiscreteVectorValueSetter(int32_t k, int32_t s);
  DiscreteVectorValueSetter(const DiscreteVectorValueSetter&) = delete;
  DiscreteVectorValueSetter& operator=(const DiscreteVectorValueSetter&) = delete;

  /// Element `index` (0..k-1) of vector1 takes `value` (0..s-1), whatever it held; no other
  /// element and no tail bit changes. vector1 must be made for this k and s.
  virtual void SetValue(DiscreteVector* vector1, int32_t index, int32_t value);
  virtual ~DiscreteVectorValueSetter();

  DiscreteVectorValueSetterInfo*** setterInfos;  ///< k arrays of s infos: [j][v] writes v into element j; owned
  int32_t k;                                     ///< number of elements
  int32_t s;                                     ///< number of values
};

}  // namespace level

#endif
