/**
 * @file SupremumDemo.cpp
 * @brief Runs the supremum's binary search on one fixed level vector.
 *
 * k = 7, s = 11: 70 bits, two words, set to 48 and 0. 48 is bits 5 and 4 of word 0, positions
 * 58 and 59, the last two positions of element 5 (positions 50..59): element 5 holds 2, all
 * others 0, so the supremum is 2 (the search visits the masks 5, 2, 1, 1). Nothing is printed.
 */
#include <cstdint>

#include "level/DiscreteVector.h"
#include "level/DiscreteVectorSupremumCalculator.h"

int main() {
  const int32_t k = 7;
  const int32_t s = 11;
  auto* supremumCalculator = new level::DiscreteVectorSupremumCalculator(k, s);
  auto* vector = new level::DiscreteVector(k * (s - 1));
  vector->entries[0] = 48;
  vector->entries[1] = 0;

  const int32_t supremum = supremumCalculator->CalculateSupremum(vector);
  static_cast<void>(supremum);  // 2; not printed

  delete vector;
  delete supremumCalculator;
  return 0;
}
