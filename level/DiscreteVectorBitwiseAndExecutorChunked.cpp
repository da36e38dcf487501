/**
 * @file DiscreteVectorBitwiseAndExecutorChunked.cpp
 * @brief AND in aligned 128-bit units (SSE2) and then single words.
 */
#include "level/DiscreteVectorBitwiseAndExecutorChunked.h"

#include <emmintrin.h>

#include "level/DiscreteVector.h"

namespace level {

// ANDs two level vectors into a third, taking word pairs through SSE2 and then the leftover words
// in a scalar loop. The constructor fixes both ranges, so BitwiseAnd relies on the vectors having
// at least endIndexExtraChunksExclusive words. With 2 units and 1 extra word, the units cover
// words 0 to 3 and the scalar loop runs from 4 up to, but not including, 5.
DiscreteVectorBitwiseAndExecutorChunked::DiscreteVectorBitwiseAndExecutorChunked(int32_t number128BitChunksInVector,
                                                                                 int32_t numberExtraChunks)
    : num128BitChunksInVector(number128BitChunksInVector),
      startIndexExtraChunksInclusive(number128BitChunksInVector * numNormalChunksIn128bitChunk),
      endIndexExtraChunksExclusive(number128BitChunksInVector * numNormalChunksIn128bitChunk + numberExtraChunks) {}

DiscreteVectorBitwiseAndExecutorChunked::~DiscreteVectorBitwiseAndExecutorChunked() = default;

void DiscreteVectorBitwiseAndExecutorChunked::BitwiseAnd(const DiscreteVector* vector1, const DiscreteVector* vector2,
                                                         DiscreteVector* result) {
  const __m128i* units1 = reinterpret_cast<const __m128i*>(vector1->entries);
  const __m128i* units2 = reinterpret_cast<const __m128i*>(vector2->entries);
  __m128i* resultUnits = reinterpret_cast<__m128i*>(result->entries);
  for (int32_t c = 0; c < num128BitChunksInVector; ++c) {
    // The aligned forms need addresses divisible by 16. Both operands are loaded before the store,
    // so result may be one of them.
    _mm_store_si128(resultUnits + c, _mm_and_si128(_mm_load_si128(units1 + c), _mm_load_si128(units2 + c)));
  }
  for (int32_t w = startIndexExtraChunksInclusive; w < endIndexExtraChunksExclusive; ++w) {
    result->entries[w] = vector1->entries[w] & vector2->entries[w];
  }
}

}  // namespace level
