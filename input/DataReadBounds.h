/**
 * @file DataReadBounds.h
 * @brief What bounds the reading of a data file: the bytes its held values may take, and the
 *        flag that stops the read.
 *
 * The CSV, TSV and MatrixMarket readers hold the values (or entries) they read until the whole
 * file is known; before each growth of what they hold they compare it with maxHeldBytes and
 * refuse the file, naming it and the bound, instead of allocating past it. The program decides
 * the bound (the machine's memory, a cgroup limit, a user's limit) and says in boundDescription
 * which it is. The stop flag is polled between blocks of input and ends a wait for input.
 */
#ifndef INPUT_DATA_READ_BOUNDS_H
#define INPUT_DATA_READ_BOUNDS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct DataReadBounds {
  /// Bytes the held values may take; negative: no bound.
  int64_t maxHeldBytes = -1;
  /// The bound in words, for the refusal: "the memory limit of 100.0 MiB (--memory-limit)".
  std::string boundDescription;
  /// Non-zero asks the read to stop; null: it never does.
  const std::atomic<int>* stopFlag = nullptr;

  /// The refusal of a file whose held values would pass maxHeldBytes.
  std::string DescribeRefusal(const std::string& fileName) const {
    return "data file '" + fileName + "': holding its values while it is read would take more than " + boundDescription;
  }

  /// Makes room in `held` (full: size == capacity) for at least one more element, doubling it
  /// as a vector does, but so that the old and the new block together (both exist while the
  /// values move) stay within `availableBytes` (negative: unbounded). False, with nothing
  /// allocated, when not one more element fits.
  template <typename T>
  static bool Grow(std::vector<T>* held, int64_t availableBytes) {
    constexpr int64_t kFirstCapacity = 1024;
    const int64_t oldCapacity = static_cast<int64_t>(held->capacity());
    int64_t capacity = std::max<int64_t>(kFirstCapacity, 2 * oldCapacity);
    if (availableBytes >= 0) {
      capacity = std::min<int64_t>(capacity, availableBytes / static_cast<int64_t>(sizeof(T)) - oldCapacity);
    }
    if (capacity <= static_cast<int64_t>(held->size())) return false;
    held->reserve(static_cast<size_t>(capacity));
    return true;
  }
};

#endif
