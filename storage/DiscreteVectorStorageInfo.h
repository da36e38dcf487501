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
 * Element tables
 * --------------
 * The masks of element e depend only on the offset (e·w) mod 64 of its field in its first word.
 * That offset repeats with period P = 64 / gcd(w, 64) elements (a power of two, at most 64): P
 * fields take exactly w·P/64 whole words. So the descriptor keeps one getter info per residue
 * class c = e mod P and one setter info per class and value, min(d, P)·(s + 1) infos in all
 * (at most 64·(s+1), independent of d), and element e's masks apply from word
 * FirstWordOfElement(e) = (e·w) / 64 on. Reading or writing an element costs one multiply and
 * shift for the first word, one table lookup and one word operation per word the field touches.
 *
 * Design limit, guaranteed by the callers: d >= 0, s >= 2 and d·(s-1) + 63 fits a signed 32-bit
 * integer (the count fields are 32-bit); the element arithmetic itself is 64-bit. The descriptor
 * is immutable after construction and shared by all threads.
 */
#ifndef STORAGE_DISCRETE_VECTOR_STORAGE_INFO_H
#define STORAGE_DISCRETE_VECTOR_STORAGE_INFO_H

#include <cstdint>

class DiscreteVectorValueSetterInfo;
class DiscreteVectorValueGetterInfo;

class DiscreteVectorStorageInfo {
 public:
  /// Computes the counts and builds the setter and getter infos of every residue class.
  DiscreteVectorStorageInfo(int32_t vectorDimension, int32_t numDiscreteValues);
  virtual ~DiscreteVectorStorageInfo();

  DiscreteVectorStorageInfo(const DiscreteVectorStorageInfo&) = delete;
  DiscreteVectorStorageInfo& operator=(const DiscreteVectorStorageInfo&) = delete;

  /// The info that writes value v (0 <= v < s) into element e (0 <= e < d).
  const DiscreteVectorValueSetterInfo* SetterInfoOf(int64_t element, int32_t value) const {
    return setterInfos[(element & elementClassMask) * numDiscreteValues + value];
  }
  /// The info that reads element e (0 <= e < d).
  const DiscreteVectorValueGetterInfo* GetterInfoOf(int64_t element) const {
    return getterInfos[element & elementClassMask];
  }
  /// Index of the word holding the first position of element e's field: (e·w) / 64.
  int64_t FirstWordOfElement(int64_t element) const {
    return (element * numBitsRequiredToRepresentOneVectorValue) >> 6;
  }

  /// True when `vector` (N words in this layout) has zero tail bits and every element field is
  /// a thermometer code. For tests and checks; the engine never calls it in its loops.
  bool IsValidPackedVector(const uint64_t* vector) const;

  /// Words a packed vector of d elements of s values needs (even), in 64-bit arithmetic, so
  /// callers can check sizes before building anything.
  static int64_t CountWordsForVector(int64_t vectorDimension, int64_t numDiscreteValues);

  /// Bits of word `wordIndex` that hold the positions firstPosition..lastPosition (inclusive);
  /// 0 when the range misses the word. Position p is bit 63 - (p mod 64) of word p / 64.
  static uint64_t MaskOfPositionsInWord(int64_t firstPosition, int64_t lastPosition, int64_t wordIndex);

  /// Elements per period of the field offsets for width w: 64 / gcd(w, 64), a power of two.
  static int32_t CountElementsInOffsetPeriod(int64_t numBitsPerValue);

  static constexpr int32_t numBytesInUlonglong = 8;
  static constexpr int32_t numBitsInUlonglong = 64;
  static constexpr int32_t numNormalChunksIn128Bits = 2;

  int32_t vectorDimension;    ///< d, number of elements
  int32_t numDiscreteValues;  ///< s, number of values 0..s-1 (s >= 2)
  int32_t num128BitChunksInVector;                                ///< N / 2
  int32_t numUlonglongElementsRequiredToRepresentVectorInTotal;   ///< N, words per vector, even
  int32_t numBytesRequiredToRepresentOneRowVectorInTotal;         ///< 8·N
  int64_t numBitsRequiredToRepresentOneVectorValue;               ///< w = s - 1
  int32_t numElementClasses;  ///< min(d, P): residue classes with their own infos
  int64_t elementClassMask;   ///< P - 1; element e belongs to class e & (P - 1)
  /// setterInfos[c·s + v] writes value v into the elements of class c; numElementClasses·s
  /// infos, all owned.
  DiscreteVectorValueSetterInfo** setterInfos;
  /// getterInfos[c] reads the elements of class c; numElementClasses infos, owned.
  DiscreteVectorValueGetterInfo** getterInfos;
};

#endif
