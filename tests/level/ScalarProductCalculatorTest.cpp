/**
 * @file ScalarProductCalculatorTest.cpp
 * @brief The max-min scalar product, in the configuration this test executable is built in.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "level/DiscreteVector.h"
#include "level/DiscreteVectorBitwiseAndExecutorChunked.h"
#include "level/DiscreteVectorBitwiseAndExecutorStandard.h"
#include "level/DiscreteVectorScalarProductCalculator.h"
#include "level/DiscreteVectorSupremumCalculator.h"
#include "level/DiscreteVectorValueSetter.h"
#include "tests/level/LevelLayoutReference.h"

namespace level {
namespace {

// Builds a level vector of the given values.
std::unique_ptr<DiscreteVector> MakeVector(DiscreteVectorValueSetter* setter, const std::vector<int>& values, int s) {
  // The vector gets s - 1 bits per value, so 3 values at s = 4 take 9 bits. The setter must have
  // been built for the same number of elements and the same s.
  auto vector = std::make_unique<DiscreteVector>(static_cast<int>(values.size()) * (s - 1));
  for (size_t j = 0; j < values.size(); ++j) setter->SetValue(vector.get(), static_cast<int>(j), values[j]);
  return vector;
}

TEST(DiscreteVectorScalarProductCalculator, FixedExamplesLeaveTheOperandsUnchanged) {
  {
    // k = 32, s = 3, one word 15 each: elements 30 and 31 at 2; executor (0, 1).
    DiscreteVectorBitwiseAndExecutorChunked executor(0, 1);
    DiscreteVectorSupremumCalculator supremum(32, 3);
    DiscreteVectorScalarProductCalculator calculator(&executor, &supremum, 32, 3);
    DiscreteVector vector1(64), vector2(64);
    // Sets the word directly instead of through a setter. 15 is the lowest four bits, which are
    // positions 60 to 63; at two bits per element these belong to elements 30 and 31.
    vector1.entries[0] = vector2.entries[0] = 15;
    EXPECT_EQ(calculator.CalculateScalarProduct(&vector1, &vector2), 2);
    EXPECT_EQ(vector1.entries[0], 15u);
    EXPECT_EQ(vector2.entries[0], 15u);
  }
  {
    // k = 3, s = 4: min((2, 0, 1), (1, 3, 1)) = (1, 0, 1), scalar product 1.
    DiscreteVectorBitwiseAndExecutorChunked executor(0, 1);
    DiscreteVectorSupremumCalculator supremum(3, 4);
    DiscreteVectorScalarProductCalculator calculator(&executor, &supremum, 3, 4);
    DiscreteVectorValueSetter setter(3, 4);
    auto vector1 = MakeVector(&setter, {2, 0, 1}, 4);
    auto vector2 = MakeVector(&setter, {1, 3, 1}, 4);
    // Nine bits fit in one word, so comparing entries[0] before and after covers the whole
    // operand.
    const uint64_t before1 = vector1->entries[0], before2 = vector2->entries[0];
    // A value v is stored as v set bits at the end of its field, so a bitwise AND gives the
    // minimum of two values. Element 0 is 011 AND 001 = 001, element 1 is 000 AND 111 = 000 and
    // element 2 is 001 AND 001 = 001. The largest of the minima is 1.
    EXPECT_EQ(calculator.CalculateScalarProduct(vector1.get(), vector2.get()), 1);
    EXPECT_EQ(vector1->entries[0], before1);
    EXPECT_EQ(vector2->entries[0], before2);
  }
}

// Seeded random vectors over shapes of 0 to 5 words, through either executor, from every thread
// of a region that has as many threads as the calculator has scratch vectors.
TEST(DiscreteVectorScalarProductCalculator, AgreesWithElementwiseMaxMinFromEveryThread) {
  const uint32_t seed = 99;
  // The shapes need 0, 1, 1, 2, 1, 2, 5, 2 and 5 words, so there are empty, even and odd word
  // counts.
  const struct { int k, s; } shapes[] = {{0, 3}, {1, 2}, {3, 4}, {22, 4}, {32, 3}, {7, 11}, {20, 17}, {65, 2}, {41, 8}};
  for (const auto& shape : shapes) {
    for (bool chunked : {true, false}) {
      SCOPED_TRACE("k " + std::to_string(shape.k) + ", s " + std::to_string(shape.s) + (chunked ? ", chunked" : ", standard") +
                   ", seed " + std::to_string(seed));
      // Rounds the bit count up to whole words: 22 elements of 3 bits are 66 bits, and (66 + 63) /
      // 64 = 2.
      const int numWords = (shape.k * (shape.s - 1) + 63) / 64;
      std::unique_ptr<IDiscreteVectorBitwiseAndExecutor> executor;
      if (chunked) {
        // The arguments are the number of word pairs and the number of words left over: 5 words
        // give (2, 1), 2 give (1, 0) and none give (0, 0). They must match the vectors' length,
        // whereas the standard executor is built without a size.
        executor = std::make_unique<DiscreteVectorBitwiseAndExecutorChunked>(numWords / 2, numWords % 2);
      } else {
        executor = std::make_unique<DiscreteVectorBitwiseAndExecutorStandard>();
      }
      DiscreteVectorSupremumCalculator supremum(shape.k, shape.s);
      DiscreteVectorScalarProductCalculator calculator(executor.get(), &supremum, shape.k, shape.s);
      DiscreteVectorValueSetter setter(shape.k, shape.s);
      const int numPairs = 64;
      // The generator restarts from the same seed for each executor, so both are tested on the
      // same pairs of a shape.
      std::mt19937 random(seed);
      std::vector<std::unique_ptr<DiscreteVector>> left, right;
      std::vector<int> expected;
      for (int pair = 0; pair < numPairs; ++pair) {
        std::vector<int> a(shape.k), b(shape.k);
        for (int j = 0; j < shape.k; ++j) a[j] = static_cast<int>(random() % shape.s), b[j] = static_cast<int>(random() % shape.s);
        left.push_back(MakeVector(&setter, a, shape.s));
        right.push_back(MakeVector(&setter, b, shape.s));
        // The expected value is computed from the plain integers, so it does not depend on the bit
        // encoding under test.
        expected.push_back(level_test::ReferenceMaxMin(a, b));
      }
      // -2 is not a level, so a result that no call has written would stand out.
      std::vector<int> computed(numPairs * 50, -2);
#if defined(_OPENMP)
#pragma omp parallel for schedule(static, 1) num_threads(calculator.GetNumThreadSlots())
#endif
      // The 3200 calls go through the 64 pairs 50 times; call 130, for example, uses pair 2. With
      // schedule(static, 1) neighbouring calls go to different threads in turn. The threads share
      // the operands for reading, and each call writes just its own entry of computed.
      for (int call = 0; call < numPairs * 50; ++call) {
        computed[call] = calculator.CalculateScalarProduct(left[call % numPairs].get(), right[call % numPairs].get());
      }
      // The results are checked after the loop because a failing ASSERT_EQ returns from the test,
      // which is not allowed from inside a parallel region.
      for (int call = 0; call < numPairs * 50; ++call) ASSERT_EQ(computed[call], expected[call % numPairs]) << "call " << call;
    }
  }
}

#if defined(_OPENMP)
TEST(DiscreteVectorScalarProductCalculator, HasOneScratchVectorPerThreadAtConstruction) {
  // The thread count is global to the later tests in this executable, so it is saved here and put
  // back at the end. The checks use EXPECT_EQ, which lets the test reach that last line even when
  // one fails.
  const int before = omp_get_max_threads();
  omp_set_num_threads(3);
  DiscreteVectorBitwiseAndExecutorStandard executor;
  DiscreteVectorSupremumCalculator supremum(2, 3);
  auto* calculator = new DiscreteVectorScalarProductCalculator(&executor, &supremum, 2, 3);
  EXPECT_EQ(calculator->GetNumThreadSlots(), 3);
  // Raising the count well above 3 would expose a calculator that asks the runtime again instead
  // of keeping its own number.
  omp_set_num_threads(9);
  EXPECT_EQ(calculator->GetNumThreadSlots(), 3) << "the count is fixed when the scratch is made";
  delete calculator;  // frees the 3 vectors it made, whatever the thread count now is
  omp_set_num_threads(before);
}
#endif

}  // namespace
}  // namespace level
