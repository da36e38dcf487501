/**
 * @file DiscreteVectorStorageInfo.h
 * @brief Layout descriptor of packed vectors of one length d and one number of values s.
 *
 * Packed vector layout (thermometer code)
 * ---------------------------------------
 * Every element has the same width w = s-1 bits. Bit positions p = 0, 1, 2, ... run across the
 * word array; position p is bit 63 - (p mod 64) of word p / 64, so inside a word the positions
 * run from the most significant bit down. Element e owns the field of positions e·w .. e·w+w-1,
 * fields follow each other without gaps and may straddle two words. Value v of an element sets
 * the LAST v positions of its field and clears the first w-v.
 *
 *     d = 3, s = 4 (w = 3), vector (2, 0, 3), N = 2 words:
 *
 *     word 0, bit:  63 62 61 | 60 59 58 | 57 56 55 | 54 ........ 0
 *     element:      ---0---- | ---1---- | ---2---- | tail
 *     bits:          0  1  1 |  0  0  0 |  1  1  1 |  0 ........ 0
 *     word 1:        0 ................................................ 0   (tail, padding)
 *
 *     s = 4, element 21 straddles: positions 63, 64, 65 = bit 0 of word 0, bits 63 and 62 of
 *     word 1. Value 1 sets only bit 62 of word 1.
 *
 * Word count N = ceil(d·w / 64) rounded up to an even number, so a vector is a whole number of
 * 128-bit chunks (N / 2) and takes 8·N bytes; d = 0 gives N = 0.
 *
 * Invariants every packed vector keeps:
 *  - tail bits (positions d·w .. 64·N-1) are zero; setter masks never change them;
 *  - every field is a thermometer code: its set positions form a suffix of the field.
 * Hence AND is the elementwise minimum, OR the maximum, popcount(a XOR b) the L1 distance and
 * popcount(a) the sum of the values.
 *
 * Tables: setterInfos[e][v] writes value v into element e, getterInfos[e] reads element e. Each
 * info keeps masks only for the words its element's field touches (one word, or two when the
 * field straddles a boundary, more only when w > 64), so a descriptor costs O(d·s) memory and
 * construction time instead of N words per info.
 *
 * Design limit, guaranteed by the callers: d >= 0, s >= 2 and d·(s-1) + 63 fits a signed 32-bit
 * integer. The descriptor is immutable after construction and shared by all threads.
 */
#ifndef STORAGE_DISCRETE_VECTOR_STORAGE_INFO_H
#define STORAGE_DISCRETE_VECTOR_STORAGE_INFO_H

#include <cstdint>

class DiscreteVectorValueSetterInfo;
class DiscreteVectorValueGetterInfo;

class DiscreteVectorStorageInfo {
 public:
  /// Computes the counts and builds every setter and getter info.
  DiscreteVectorStorageInfo(int32_t vectorDimension, int32_t numDiscreteValues);
  virtual ~DiscreteVectorStorageInfo();

  DiscreteVectorStorageInfo(const DiscreteVectorStorageInfo&) = delete;
  DiscreteVectorStorageInfo& operator=(const DiscreteVectorStorageInfo&) = delete;

  /// True when `vector` (N words in this layout) has zero tail bits and every element field is
  /// a thermometer code. For tests and checks; the engine never calls it in its loops.
  bool IsValidPackedVector(const uint64_t* vector) const;

  /// Words a packed vector of d elements of s values needs (even), in 64-bit arithmetic, so
  /// callers can check sizes before building anything.
  static int64_t CountWordsForVector(int64_t vectorDimension, int64_t numDiscreteValues);

  /// Bits of word `wordIndex` that hold the positions firstPosition..lastPosition (inclusive);
  /// 0 when the range misses the word. Position p is bit 63 - (p mod 64) of word p / 64.
  static uint64_t MaskOfPositionsInWord(int64_t firstPosition, int64_t lastPosition, int64_t wordIndex);

  static constexpr int32_t numBytesInUlonglong = 8;
  static constexpr int32_t numBitsInUlonglong = 64;
  static constexpr int32_t numNormalChunksIn128Bits = 2;

  int32_t vectorDimension;    ///< d, number of elements
  int32_t numDiscreteValues;  ///< s, number of values 0..s-1 (s >= 2)
  int32_t num128BitChunksInVector;                                ///< N / 2
  int32_t numUlonglongElementsRequiredToRepresentVectorInTotal;   ///< N, words per vector, even
  int32_t numBytesRequiredToRepresentOneRowVectorInTotal;         ///< 8·N
  /// setterInfos[e][v] writes value v into element e; d arrays of s infos, all owned.
  DiscreteVectorValueSetterInfo*** setterInfos;
  /// getterInfos[e] reads element e; d infos, owned.
  DiscreteVectorValueGetterInfo** getterInfos;
};

#endif
