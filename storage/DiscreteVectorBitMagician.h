/**
 * @file DiscreteVectorBitMagician.h
 * @brief Whole-vector kernels over packed vectors: AND, OR, XOR in 128-bit chunks and popcount.
 *
 * On the thermometer layout (DiscreteVectorStorageInfo.h) AND gives the elementwise minimum, OR
 * the maximum, XOR leaves |a_e - b_e| set bits in each field, and PopCount sums the values, so
 * PopCount of an XOR is the L1 distance. The bitwise kernels load and store aligned 128-bit
 * chunks: every vector must start on a 16-byte boundary and hold num128BitChunksInVector chunks.
 * `result` may be the same array as either input (each chunk is read before it is written).
 * The class has no state; one instance may be used by any number of threads at once.
 */
#ifndef STORAGE_DISCRETE_VECTOR_BIT_MAGICIAN_H
#define STORAGE_DISCRETE_VECTOR_BIT_MAGICIAN_H

#include <cstdint>

class DiscreteVectorStorageInfo;

class DiscreteVectorBitMagician {
 public:
  DiscreteVectorBitMagician() = default;
  virtual ~DiscreteVectorBitMagician();

  DiscreteVectorBitMagician(const DiscreteVectorBitMagician&) = delete;
  DiscreteVectorBitMagician& operator=(const DiscreteVectorBitMagician&) = delete;

  /// result = vector1 AND vector2: the elementwise minimum.
  virtual void BitwiseAnd(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                          const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const;
  /// result = vector1 OR vector2: the elementwise maximum.
  virtual void BitwiseOr(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                         const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const;
  /// result = vector1 XOR vector2: |difference| set bits per element field.
  virtual void BitwiseXor(const uint64_t* vector1, const uint64_t* vector2, uint64_t* result,
                          const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const;
  /// Set bits in all N words: the sum of the values of a packed vector.
  int32_t PopCount(const uint64_t* vector, const DiscreteVectorStorageInfo* discreteVectorStorageInfo) const;
};

#endif
