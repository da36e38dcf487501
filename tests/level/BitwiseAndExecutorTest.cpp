/**
 * @file BitwiseAndExecutorTest.cpp
 * @brief The chunked and the standard AND executors against a plain word loop, on every word count 0..5.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "level/DiscreteVector.h"
#include "level/DiscreteVectorBitwiseAndExecutorChunked.h"
#include "level/DiscreteVectorBitwiseAndExecutorStandard.h"

namespace level {
namespace {

// Checks which words the two AND executors write as well as what they write. Results are prefilled
// with a sentinel before the call; afterwards the covered words must equal the plain AND and the
// others must still hold the sentinel. The chunked executor takes its extent from its constructor
// arguments, while the standard one takes it from the first operand.
constexpr uint64_t kSentinel = 0xA5A5A5A5A5A5A5A5ull;

void FillRandom(DiscreteVector* vector, std::mt19937_64* random) {
  for (int w = 0; w < vector->numArrayEntries; ++w) vector->entries[w] = (*random)();
}

TEST(BitwiseAndExecutor, ChunkedAndStandardAgreeWithWordLoopOnEveryWordCount) {
  const uint64_t seed = 4242;
  std::mt19937_64 random(seed);
  for (int numWords = 0; numWords <= 5; ++numWords) {
    SCOPED_TRACE("words " + std::to_string(numWords) + ", seed " + std::to_string(seed));
    // One spare word after the vector's own words shows that nothing beyond them is written.
    DiscreteVector vector1(64 * numWords), vector2(64 * numWords), result(64 * (numWords + 1));
    // Splits the word count into 128-bit units and a leftover word: 5 words give 2 units and 1
    // extra, 0 words give neither.
    std::unique_ptr<IDiscreteVectorBitwiseAndExecutor> executors[] = {
        std::make_unique<DiscreteVectorBitwiseAndExecutorChunked>(numWords / 2, numWords % 2),
        std::make_unique<DiscreteVectorBitwiseAndExecutorStandard>()};
    for (auto& executor : executors) {
      for (int trial = 0; trial < 20; ++trial) {
        FillRandom(&vector1, &random);
        FillRandom(&vector2, &random);
        // The bound is inclusive so that the spare word at index numWords is reset as well.
        for (int w = 0; w <= numWords; ++w) result.entries[w] = kSentinel;
        executor->BitwiseAnd(&vector1, &vector2, &result);
        for (int w = 0; w < numWords; ++w) ASSERT_EQ(result.entries[w], vector1.entries[w] & vector2.entries[w]) << "word " << w;
        ASSERT_EQ(result.entries[numWords], kSentinel) << "wrote past the vector";
      }
    }
  }
}

TEST(BitwiseAndExecutor, ChunkedCoversExactlyItsUnitsAndExtraWords) {
  DiscreteVector vector1(192), vector2(192), result(192);
  const uint64_t words1[] = {1, 2, 3}, words2[] = {3, 2, 1};
  // Word by word the ANDs are 1 & 3 = 1, 2 & 2 = 2 and 3 & 1 = 1, none of which can be mistaken
  // for the sentinel.
  for (int w = 0; w < 3; ++w) vector1.entries[w] = words1[w], vector2.entries[w] = words2[w];

  const struct { int units, extra; std::vector<uint64_t> expected; } cases[] = {
      {1, 1, {1, 2, 1}},                    // one 128-bit unit and one single word
      {1, 0, {1, 2, kSentinel}},            // even word count: no single word
      {0, 1, {1, kSentinel, kSentinel}},    // no unit at all, word 0 singly
      {0, 0, {kSentinel, kSentinel, kSentinel}},
  };
  for (const auto& c : cases) {
    for (int w = 0; w < 3; ++w) result.entries[w] = kSentinel;
    DiscreteVectorBitwiseAndExecutorChunked executor(c.units, c.extra);
    // The single words form a half-open range right after the units: 1 unit and 1 extra give start
    // 2 and end 3, and without extras the range is empty.
    EXPECT_EQ(executor.startIndexExtraChunksInclusive, 2 * c.units);
    EXPECT_EQ(executor.endIndexExtraChunksExclusive, 2 * c.units + c.extra);
    executor.BitwiseAnd(&vector1, &vector2, &result);
    EXPECT_EQ(std::vector<uint64_t>(result.entries, result.entries + 3), c.expected)
        << "units " << c.units << ", extra " << c.extra;
  }
}

TEST(BitwiseAndExecutor, StandardIsBoundedByTheFirstOperand) {
  DiscreteVector empty(0), longer(128), result(128);
  longer.entries[0] = longer.entries[1] = ~0ull;
  result.entries[0] = result.entries[1] = kSentinel;
  DiscreteVectorBitwiseAndExecutorStandard executor;
  // The empty first operand has no words, so nothing may be written although the other two vectors
  // have two each. A loop bounded by either of those would read past the first operand's storage.
  executor.BitwiseAnd(&empty, &longer, &result);
  EXPECT_EQ(result.entries[0], kSentinel);
  EXPECT_EQ(result.entries[1], kSentinel);
}

}  // namespace
}  // namespace level
