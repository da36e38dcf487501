/**
 * @file DiscreteVectorBitMagician.cpp
 * @brief SSE2 128-bit chunk loops and the POPCNT word loop.
 */
#include "storage/DiscreteVectorBitMagician.h"

#include <immintrin.h>

#include "storage/DiscreteVectorStorageInfo.h"

// Combines and counts whole packed vectors without locating single elements. The three bitwise
// kernels share one loop shape: two aligned 128-bit loads, one SSE2 operation and an aligned
// store, repeated for the descriptor's chunk count. Tail bits pass through the same operations and
// stay zero when both inputs have them zero. PopCount walks 64-bit words instead and can be
// applied to the output of any kernel.
DiscreteVectorBitMagician::~DiscreteVectorBitMagician() = default;

void DiscreteVectorBitMagician::BitwiseAnd(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                                           const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const {
  const __m128i* chunks1 = reinterpret_cast<const __m128i*>(vector1);
  const __m128i* chunks2 = reinterpret_cast<const __m128i*>(vector2);
  __m128i* resultChunks = reinterpret_cast<__m128i*>(result);
  for (int32_t i = 0; i < discreteVectorStorageInfo->num128BitChunksInVector; ++i) {
    _mm_store_si128(resultChunks + i, _mm_and_si128(_mm_load_si128(chunks1 + i), _mm_load_si128(chunks2 + i)));
  }
}

void DiscreteVectorBitMagician::BitwiseOr(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                                          const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const {
  const __m128i* chunks1 = reinterpret_cast<const __m128i*>(vector1);
  const __m128i* chunks2 = reinterpret_cast<const __m128i*>(vector2);
  __m128i* resultChunks = reinterpret_cast<__m128i*>(result);
  for (int32_t i = 0; i < discreteVectorStorageInfo->num128BitChunksInVector; ++i) {
    // Two suffixes of the same field are nested, so their union is simply the longer one: 011 (2)
    // OR 001 (1) gives 011.
    _mm_store_si128(resultChunks + i, _mm_or_si128(_mm_load_si128(chunks1 + i), _mm_load_si128(chunks2 + i)));
  }
}

void DiscreteVectorBitMagician::BitwiseXor(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                                           const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const {
  const __m128i* chunks1 = reinterpret_cast<const __m128i*>(vector1);
  const __m128i* chunks2 = reinterpret_cast<const __m128i*>(vector2);
  __m128i* resultChunks = reinterpret_cast<__m128i*>(result);
  for (int32_t i = 0; i < discreteVectorStorageInfo->num128BitChunksInVector; ++i) {
    // The result need not be a packed vector: 111 (3) XOR 001 (1) leaves 110, two set bits but no
    // suffix. It is fit for counting, not for reading as minimum or maximum input.
    _mm_store_si128(resultChunks + i, _mm_xor_si128(_mm_load_si128(chunks1 + i), _mm_load_si128(chunks2 + i)));
  }
}

int32_t DiscreteVectorBitMagician::PopCount(const uint64_t* vector,
                                            const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const {
  int64_t popCnt = 0;
  for (int32_t i = 0; i < discreteVectorStorageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal; ++i) {
    popCnt += _mm_popcnt_u64(vector[i]);
  }
  // With zero tail bits the sum is at most d·(s-1), which the descriptor's size limit keeps within
  // int32_t.
  return static_cast<int32_t>(popCnt);
}
