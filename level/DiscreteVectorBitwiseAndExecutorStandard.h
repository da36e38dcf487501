/**
 * @file DiscreteVectorBitwiseAndExecutorStandard.h
 * @brief Plain word-by-word AND of level vectors; the reference twin of the chunked executor.
 *
 * Covers words 0 .. vector1->numArrayEntries - 1: the word count of the first operand bounds
 * the loop. No program constructs it; tests compare the chunked executor with it.
 */
#ifndef LEVEL_DISCRETE_VECTOR_BITWISE_AND_EXECUTOR_STANDARD_H
#define LEVEL_DISCRETE_VECTOR_BITWISE_AND_EXECUTOR_STANDARD_H

#include "level/IDiscreteVectorBitwiseAndExecutor.h"

namespace level {

class DiscreteVectorBitwiseAndExecutorStandard : public IDiscreteVectorBitwiseAndExecutor {
 public:
  DiscreteVectorBitwiseAndExecutorStandard();
  ~DiscreteVectorBitwiseAndExecutorStandard() override;
  void BitwiseAnd(const DiscreteVector* vector1, const DiscreteVector* vector2, DiscreteVector* result) override;
};

}  // namespace level

#endif
