/**
 * @file LevelLayoutReference.h
 * @brief Independent reference for the level layout, written from its definition and not from the
 * setter code: value v of element j sets the last v of the s-1 positions j·(s-1) ..; position p
 * is bit 63 - (p mod 64) of word p / 64. Tests compare the real classes with it word for word.
 */
#ifndef TESTS_LEVEL_LEVEL_LAYOUT_REFERENCE_H
#define TESTS_LEVEL_LEVEL_LAYOUT_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace level_test {

inline std::vector<uint64_t> ReferenceEncode(const std::vector<int>& values, int s) {
  const int64_t w = s - 1;
  const int64_t numBits = static_cast<int64_t>(values.size()) * w;
  std::vector<uint64_t> words(static_cast<size_t>((numBits + 63) / 64), 0);
  for (size_t j = 0; j < values.size(); ++j) {
    for (int64_t p = (static_cast<int64_t>(j) + 1) * w - values[j]; p < (static_cast<int64_t>(j) + 1) * w; ++p) {
      words[p / 64] |= uint64_t{1} << (63 - p % 64);
    }
  }
  return words;
}

inline int ReferenceMaxMin(const std::vector<int>& a, const std::vector<int>& b) {
  int best = 0;
  for (size_t j = 0; j < a.size(); ++j) best = std::max(best, std::min(a[j], b[j]));
  return best;
}

}  // namespace level_test

#endif
