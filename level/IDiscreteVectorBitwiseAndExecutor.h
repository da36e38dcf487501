/**
 * @file IDiscreteVectorBitwiseAndExecutor.h
 * @brief Interface of the elementwise minimum of two level vectors, computed as a bitwise AND.
 *
 * In the thermometer layout of DiscreteVector.h the AND of two level vectors of the same k and s
 * holds the elementwise minimum. The scalar-product calculator holds an executor through this
 * interface and does not know which implementation it has.
 */
#ifndef LEVEL_I_DISCRETE_VECTOR_BITWISE_AND_EXECUTOR_H
#define LEVEL_I_DISCRETE_VECTOR_BITWISE_AND_EXECUTOR_H

namespace level {

class DiscreteVector;

class IDiscreteVectorBitwiseAndExecutor {
 public:
  virtual ~IDiscreteVectorBitwiseAndExecutor();
  /// result word w = vector1 word w AND vector2 word w for every word the implementation
  /// covers; no other word of `result` is written. All three vectors belong to the caller and
  /// must hold at least the covered words. Safe from several threads as long as each writes
  /// its own `result`.
  virtual void BitwiseAnd(const DiscreteVector* vector1, const DiscreteVector* vector2, DiscreteVector* result) = 0;
};

}  // namespace level

#endif
