/**
 * @file DiscreteVectorBitwiseAndExecutorChunked.h
 * @brief AND of level vectors in 128-bit units first, then in single 64-bit words.
 *
 * Built for one vector length: a level vector of W words is served by
 * (number128BitChunksInVector = W / 2, numberExtraChunks = W mod 2). The 128-bit units c cover
 * the word pairs (2c, 2c+1), loaded and stored aligned (word arrays start on 16-byte
 * boundaries); the single-word range is empty for even W and is word W-1 for odd W. The executor
 * never reads numArrayEntries. Its scalar twin is DiscreteVectorBitwiseAndExecutorStandard.
 */
#ifndef LEVEL_DISCRETE_VECTOR_BITWISE_AND_EXECUTOR_CHUNKED_H
#define LEVEL_DISCRETE_VECTOR_BITWISE_AND_EXECUTOR_CHUNKED_H

#include <cstdint>

#include "level/IDiscreteVectorBitwiseAndExecutor.h"

namespace level {

class DiscreteVectorBitwiseAndExecutorChunked : public IDiscreteVectorBitwiseAndExecutor {
 public:
  DiscreteVectorBitwiseAndExecutorChunked(int32_t number128BitChunksInVector, int32_t numberExtraChunks);
  ~DiscreteVectorBitwiseAndExecutorChunked() override;
  void BitwiseAnd(const DiscreteVector* vector1, const DiscreteVector* vector2, DiscreteVector* result) override;

  /// 64-bit words in one 128-bit unit.
  static constexpr int32_t numNormalChunksIn128bitChunk = 2;

  int32_t num128BitChunksInVector;        ///< 128-bit units processed first (words 0 .. 2·this - 1)
  int32_t startIndexExtraChunksInclusive; ///< first word processed singly, 2·num128BitChunksInVector
  int32_t endIndexExtraChunksExclusive;   ///< one past the last word processed singly
};

}  // namespace level

#endif
