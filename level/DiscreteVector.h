/**
 * @file DiscreteVector.h
 * @brief Level vector: the k values of one usage row or one basis column, thermometer coded.
 *
 * Layout, for k elements with values 0..s-1 (w = s-1 bits per element):
 *
 *   - bit position p lies in word p / 64 at bit 63 - (p mod 64): positions run from the most
 *     significant bit of word 0 downwards, then on to the top bit of word 1;
 *   - element j owns positions j·w .. j·w + w - 1 (its field); fields follow without gaps and
 *     may straddle two words;
 *   - value v sets the last v positions of the field and clears the first w - v.
 *
 * Example, k = 3, s = 4 (w = 3), the vector (2, 0, 3), numBits = 9, one word:
 *
 *     bit      63 62 61 | 60 59 58 | 57 56 55 | 54 .. 0
 *     element   --0---- | ---1---- | ---2---- | tail
 *     bits      0  1  1 |  0  0  0 |  1  1  1 |  0 .. 0
 *
 * Invariants: the word count is W = ceil(numBits / 64) (not rounded to an even number, unlike the
 * packed layout); tail bits (positions numBits .. 64·W - 1) are zero, because vectors start
 * zeroed and no setter mask touches them; the word array comes from the ordinary array
 * allocation and so starts on a 16-byte boundary, as the aligned 128-bit loads of the chunked
 * AND executor require. Bitwise AND of two level vectors is the elementwise minimum, OR the
 * elementwise maximum.
 */
#ifndef LEVEL_DISCRETE_VECTOR_H
#define LEVEL_DISCRETE_VECTOR_H

#include <cstdint>

namespace level {

class DiscreteVector {
 public:
  /// A zeroed vector of numBits bits (k·(s-1) for a factor vector).
  explicit DiscreteVector(int32_t numBits);
  /// A zeroed vector of numBits bits whose word array has room for at least numWordsToAllocate
  /// words. Only the first numArrayEntries words belong to the vector; the rest is padding that
  /// keeps per-thread scratch vectors of different threads off each other's cache lines.
  DiscreteVector(int32_t numBits, int32_t numWordsToAllocate);
  /// Deep copy: a new word array with the same words; shares nothing with `orig`.
  DiscreteVector(const DiscreteVector& orig);
  DiscreteVector& operator=(const DiscreteVector&) = delete;
  virtual ~DiscreteVector();

  /// Word width in bits.
  static constexpr int32_t sizeOfLongLong = 64;

  int32_t numBits;          ///< bits the vector holds; k·(s-1) for a factor vector
  int32_t numArrayEntries;  ///< W = ceil(numBits / 64), words in `entries`
  uint64_t* entries;        ///< W words, owned; tail bits zero
};

}  // namespace level

#endif
