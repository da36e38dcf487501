/**
 * @file SupremumCalculatorTest.cpp
 * @brief The supremum's masks and binary search, against the largest element read one by one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "level/DiscreteVector.h"
#include "level/DiscreteVectorSupremumCalculator.h"
#include "level/DiscreteVectorValueSetter.h"
#include "tests/level/LevelLayoutReference.h"

namespace level {
namespace {

TEST(DiscreteVectorSupremumCalculator, MaskIHoldsValueIInEveryElement) {
  const struct { int k, s; } shapes[] = {{3, 4}, {22, 4}, {7, 11}, {0, 5}, {5, 17}, {65, 2}};
  for (const auto& shape : shapes) {
    DiscreteVectorSupremumCalculator calculator(shape.k, shape.s);
    const int numWords = (shape.k * (shape.s - 1) + 63) / 64;
    ASSERT_EQ(calculator.numElementsRequiredToRepresentVectorInTotal, numWords);
    for (int i = 0; i < shape.s; ++i) {
      EXPECT_EQ(std::vector<uint64_t>(calculator.GetMask(i), calculator.GetMask(i) + numWords),
                level_test::ReferenceEncode(std::vector<int>(shape.k, i), shape.s))
          << "k " << shape.k << ", s " << shape.s << ", mask " << i;
    }
  }
}

// Every s from 2 to 17 (and a wide one), k from one word to several, every single-element value
// and seeded random vectors: the search must return the largest element.
TEST(DiscreteVectorSupremumCalculator, BinarySearchFindsTheLargestElementForEveryS) {
  const uint32_t seed = 17;
  std::mt19937 random(seed);
  std::vector<int> numScaleValues;
  for (int s = 2; s <= 17; ++s) numScaleValues.push_back(s);
  numScaleValues.push_back(70);
  for (int s : numScaleValues) {
    for (int k : {1, 3, 7, 22, 40}) {
      SCOPED_TRACE("k " + std::to_string(k) + ", s " + std::to_string(s) + ", seed " + std::to_string(seed));
      DiscreteVectorSupremumCalculator calculator(k, s);
      DiscreteVectorValueSetter setter(k, s);
      for (int j = 0; j < k; ++j) {
        for (int v = 0; v < s; ++v) {
          DiscreteVector vector(k * (s - 1));
          setter.SetValue(&vector, j, v);
          ASSERT_EQ(calculator.CalculateSupremum(&vector), v) << "only element " << j << " = " << v;
        }
      }
      for (int trial = 0; trial < 50; ++trial) {
        DiscreteVector vector(k * (s - 1));
        std::vector<int> values(k);
        const int cap = static_cast<int>(random() % s);  // vary the maximum, not only s-1
        for (int j = 0; j < k; ++j) {
          values[j] = static_cast<int>(random() % (cap + 1));
          setter.SetValue(&vector, j, values[j]);
        }
        ASSERT_EQ(calculator.CalculateSupremum(&vector), *std::max_element(values.begin(), values.end()));
      }
    }
  }
}

TEST(DiscreteVectorSupremumCalculator, FixedExamples) {
  {
    // k = 7, s = 11, words 48 and 0: positions 58 and 59, the last two of element 5.
    DiscreteVectorSupremumCalculator calculator(7, 11);
    DiscreteVector vector(70);
    vector.entries[0] = 48;
    vector.entries[1] = 0;
    EXPECT_EQ(calculator.CalculateSupremum(&vector), 2);
    vector.entries[0] = 0;
    EXPECT_EQ(calculator.CalculateSupremum(&vector), 0) << "all zero";
    vector.entries[1] = 1;  // a tail bit exceeds every mask
    EXPECT_EQ(calculator.CalculateSupremum(&vector), 10);
  }
  {
    DiscreteVectorSupremumCalculator calculator(0, 4);  // k = 0: no words, supremum 0
    DiscreteVector vector(0);
    EXPECT_EQ(calculator.CalculateSupremum(&vector), 0);
  }
}

}  // namespace
}  // namespace level
