/**
 * @file BitPositionMapper.cpp
 * @brief Bit position to word bit mapping and word counts of level vectors.
 */
#include "level/BitPositionMapper.h"

namespace level {

BitPositionMapper::~BitPositionMapper() = default;

// A run may cross words: positions 62 to 65 set bits 1 and 0 of word 0, then bits 63 and 62 of
// word 1.
void BitPositionMapper::SetPositions(uint64_t* words, int64_t firstPosition, int64_t lastPositionInclusive) {
  for (int64_t position = firstPosition; position <= lastPositionInclusive; ++position) {
    const int64_t elementIndex = position / bitWidth;
    const int64_t elementOffset = position % bitWidth;
    // The OR keeps runs set by earlier calls, so the words must start out initialised.
    words[elementIndex] |= uint64_t{1} << (bitWidth - elementOffset - 1);
  }
}

int32_t BitPositionMapper::WordCountForBits(int32_t numBits) {
  return static_cast<int32_t>((static_cast<int64_t>(numBits) + bitWidth - 1) / bitWidth);
}

int32_t BitPositionMapper::PaddedWordCountForBits(int32_t numBits) {
  constexpr int32_t numWordsInCacheLine = numBytesInCacheLine / 8;
  const int32_t numWords = WordCountForBits(numBits);
  // For 65 bits, two words round up to 8 and the extra line makes 16; zero bits still give 8.
  return (numWords + numWordsInCacheLine - 1) / numWordsInCacheLine * numWordsInCacheLine + numWordsInCacheLine;
}

}  // namespace level
