/**
 * @file DiscreteVector.cpp
 * @brief Construction and deep copy of level vectors.
 */
#include "level/DiscreteVector.h"

#include <cstring>

namespace level {

// The array size uses numArrayEntries, so that member must stay declared before entries. For 65
// bits it is 128 / 64 = 2.
DiscreteVector::DiscreteVector(int32_t numBits)
    : numBits(numBits),
      numArrayEntries(static_cast<int32_t>((int64_t{sizeOfLongLong} + numBits - 1) / sizeOfLongLong)),
      entries(new uint64_t[numArrayEntries]()) {}

// With 65 bits and 16 words requested, 16 are allocated but numArrayEntries stays 2.
DiscreteVector::DiscreteVector(int32_t numBits, int32_t numWordsToAllocate)
    : numBits(numBits),
      numArrayEntries(static_cast<int32_t>((int64_t{sizeOfLongLong} + numBits - 1) / sizeOfLongLong)),
      entries(new uint64_t[numArrayEntries > numWordsToAllocate ? numArrayEntries : numWordsToAllocate]()) {}

// Padding is not carried over: the copy allocates numArrayEntries words, all filled by the memcpy.
DiscreteVector::DiscreteVector(const DiscreteVector& orig)
    : numBits(orig.numBits), numArrayEntries(orig.numArrayEntries), entries(new uint64_t[orig.numArrayEntries]) {
  std::memcpy(entries, orig.entries, sizeof(uint64_t) * static_cast<size_t>(numArrayEntries));
}

DiscreteVector::~DiscreteVector() { delete[] entries; }

}  // namespace level
