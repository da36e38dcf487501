/**
 * @file DiscreteVectorValueGetter.h
 * @brief Reads single values of level vectors of one k and s through precomputed field masks.
 *
 * One DiscreteVectorValueGetterInfo per element: a read is a table lookup and one AND and one
 * population count per word the element touches. Read-only after construction and shared by
 * any number of threads.
 */
#ifndef LEVEL_DISCRETE_VECTOR_VALUE_GETTER_H
#define LEVEL_DISCRETE_VECTOR_VALUE_GETTER_H

#include <cstdint>

namespace level {

class DiscreteVector;
class DiscreteVectorValueGetterInfo;

class DiscreteVectorValueGetter {
 public:
  DiscreteVectorValueGetter(int32_t k, int32_t s);
  DiscreteVectorValueGetter(const DiscreteVectorValueGetter&) = delete;
  DiscreteVectorValueGetter& operator=(const DiscreteVectorValueGetter&) = delete;
  virtual ~DiscreteVectorValueGetter();

  /// Value (0..s-1) of element `index` (0..k-1) of `vector`, made for this k and s.
  int32_t GetValue(const DiscreteVector* vector, int32_t index) const;

  DiscreteVectorValueGetterInfo** getterInfos;  ///< k infos: [j] reads element j; owned
  int32_t k;                                    ///< number of elements
};

}  // namespace level

#endif
