/**
 * @file DiscreteVectorSupremumCalculator.h
 * @brief Largest value present in a level vector, by binary search over s value masks.
 *
 * Mask i is the level vector (layout in DiscreteVector.h, W = ceil(k·(s-1) / 64) words) in which
 * every element has value i: for element j the positions (s-1)·(j+1) - i .. (s-1)·(j+1) - 1 are
 * set. Mask 0 is zero, mask s-1 sets all k·(s-1) used positions, no mask has a tail bit. The masks
 * lie in one block of s·W words, mask i starting at word i·W.
 *
 * "x exceeds mask i" holds at the first word w with (x[w] OR mask_i[w]) > mask_i[w] (unsigned),
 * that is the first word in which x has a bit outside mask i; on level vectors it holds exactly
 * when some element of x is greater than i. The search keeps two facts: some element exceeds
 * imin, and none exceeds imax (true for imax = s-1). About log2(s) tests, each stopping at the
 * first deciding word, replace k element reads. Read-only after construction; shared by threads.
 */
#ifndef LEVEL_DISCRETE_VECTOR_SUPREMUM_CALCULATOR_H
#define LEVEL_DISCRETE_VECTOR_SUPREMUM_CALCULATOR_H

#include <cstdint>

namespace level {

class DiscreteVector;

class DiscreteVectorSupremumCalculator {
 public:
  DiscreteVectorSupremumCalculator(int32_t k, int32_t s);
  DiscreteVectorSupremumCalculator(const DiscreteVectorSupremumCalculator&) = delete;
  DiscreteVectorSupremumCalculator& operator=(const DiscreteVectorSupremumCalculator&) = delete;
  virtual ~DiscreteVectorSupremumCalculator();

  /// Largest element value of `vector` (made for this k and s), 0 when all are 0. Should the
  /// search ever find no match it prints "ERROR IN BINARY SEARCH: NO MATCH WAS FOUND" on standard
  /// output and returns -1; that happens only for s < 1.
  int32_t CalculateSupremum(const DiscreteVector* vector) const;

  /// Mask i (W words): every element holds value i.
  const uint64_t* GetMask(int32_t i) const { return masks + static_cast<int64_t>(i) * numElementsRequiredToRepresentVectorInTotal; }

  uint64_t* masks;                                      ///< s masks of W words each, mask i at word i·W; owned
  int32_t numElementsRequiredToRepresentVectorInTotal;  ///< W, words per mask and per vector
  int32_t s;                                            ///< number of values

 private:
  bool Exceeds(const DiscreteVector* vector, int32_t maskIndex) const;
};

}  // namespace level

#endif
