/**
 * @file DiscreteVectorBitwiseAndExecutorStandard.cpp
 * @brief Word-by-word AND bounded by the first operand.
 */
#include "level/DiscreteVectorBitwiseAndExecutorStandard.h"

#include <cstdint>

#include "level/DiscreteVector.h"

namespace level {

// ANDs two level vectors one 64-bit word at a time and keeps no state between calls.
DiscreteVectorBitwiseAndExecutorStandard::DiscreteVectorBitwiseAndExecutorStandard() = default;

DiscreteVectorBitwiseAndExecutorStandard::~DiscreteVectorBitwiseAndExecutorStandard() = default;

void DiscreteVectorBitwiseAndExecutorStandard::BitwiseAnd(const DiscreteVector* vector1, const DiscreteVector* vector2,
                                                          DiscreteVector* result) {
  const uint64_t* words1 = vector1->entries;
  const uint64_t* words2 = vector2->entries;
  uint64_t* resultWords = result->entries;
  // vector2 and result must have at least as many words as vector1. Passing an operand as result
  // works, since a word is read before it is overwritten.
  for (int32_t w = 0; w < vector1->numArrayEntries; ++w) resultWords[w] = words1[w] & words2[w];
}

}  // namespace level
