/**
 * @file BitPositionMapper.h
 * @brief Turns runs of bit positions of a level vector into word masks.
 *
 * Every mask of the level algebra (setter and getter masks, supremum masks) is built from runs of
 * bit positions in the layout drawn in DiscreteVector.h: position p is bit 63 - (p mod 64) of
 * word p / 64. This is the one place where that mapping is computed, so the shifts and divisions
 * happen only while tables are built, never in the inner loops.
 */
#ifndef LEVEL_BIT_POSITION_MAPPER_H
#define LEVEL_BIT_POSITION_MAPPER_H

#include <cstdint>

namespace level {

class BitPositionMapper {
 public:
  virtual ~BitPositionMapper();

  /// Number of bits in one word of a level vector.
  static constexpr int32_t bitWidth = 64;

  /// ORs the bits of positions firstPosition .. lastPositionInclusive into `words`; an empty run
  /// (lastPositionInclusive < firstPosition) changes nothing. The caller sizes `words` to hold
  /// every position of the run.
  static void SetPositions(uint64_t* words, int64_t firstPosition, int64_t lastPositionInclusive);

  /// Bytes of one cache line; per-thread scratch is laid out at least this far apart.
  static constexpr int32_t numBytesInCacheLine = 64;
  /// Words to allocate for a per-thread scratch vector so that the hot words of two threads'
  /// vectors never share a cache line: the vector's words rounded up to whole lines, plus a line.
  static int32_t PaddedWordCountForBits(int32_t numBits);

  /// Word count of a level vector of numBits bits: ceil(numBits / 64), not rounded to even.
  static int32_t WordCountForBits(int32_t numBits);
};

}  // namespace level

#endif
