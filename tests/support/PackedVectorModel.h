/**
 * @file PackedVectorModel.h
 * @brief A plain model of the packed vector layout for the kernel tests and the kernel benchmark:
 *        packed words built from element values, independently of the storage classes.
 *
 * Element e owns bit positions e*w .. e*w + w-1 (w = s-1); value v sets the last v of them;
 * position p is bit 63 - p%64 of word p/64; bits after the last element stay zero.
 */
#ifndef TESTS_SUPPORT_PACKED_VECTOR_MODEL_H
#define TESTS_SUPPORT_PACKED_VECTOR_MODEL_H

#include <cstdint>
#include <vector>

inline std::vector<uint64_t> PackValues(const std::vector<int32_t>& values, int32_t numValues, int32_t numWords) {
  std::vector<uint64_t> words(static_cast<size_t>(numWords), 0);
  int64_t fieldWidth = numValues - 1;
  for (size_t element = 0; element < values.size(); ++element) {
    int64_t lastPosition = static_cast<int64_t>(element) * fieldWidth + fieldWidth - 1;
    for (int32_t t = 0; t < values[element]; ++t) {
      int64_t position = lastPosition - t;
      words[static_cast<size_t>(position / 64)] |= uint64_t{1} << (63 - position % 64);
    }
  }
  return words;
}

/// The value masks of numElements elements: numValues rows, row v holding v everywhere.
inline std::vector<uint64_t> PackValueMasks(int32_t numElements, int32_t numValues, int32_t numWords) {
  std::vector<uint64_t> masks;
  for (int32_t value = 0; value < numValues; ++value) {
    std::vector<uint64_t> row = PackValues(std::vector<int32_t>(static_cast<size_t>(numElements), value), numValues, numWords);
    masks.insert(masks.end(), row.begin(), row.end());
  }
  return masks;
}

#endif
