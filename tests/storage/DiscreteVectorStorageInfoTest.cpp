/**
 * @file DiscreteVectorStorageInfoTest.cpp
 * @brief Layout descriptor: word counts, the drawn bit layout, straddling fields and the structure of the element tables.
 */
#include "storage/DiscreteVectorStorageInfo.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorValueGetterInfo.h"
#include "storage/DiscreteVectorValueSetterInfo.h"

namespace {

constexpr uint64_t Bit(int bit) { return 1ULL << bit; }

TEST(DiscreteVectorStorageInfo, CountsWordsChunksAndBytes) {
  struct Case {
    int32_t d, s, numWords;
  };
  const Case cases[] = {{3, 4, 2},   {64, 2, 2},   {128, 2, 2},  {129, 2, 4}, {1, 2, 2},     {0, 2, 0},
                        {0, 17, 0},  {21, 4, 2},   {22, 4, 2},   {43, 4, 4},  {1, 66, 2},    {2, 66, 4},
                        {3, 66, 4},  {64, 17, 16}, {65, 17, 18}, {180, 2, 4}, {3186, 2, 50}, {100000, 5, 6250}};
  for (const Case& c : cases) {
    DiscreteVectorStorageInfo info(c.d, c.s);
    SCOPED_TRACE(testing::Message() << "d=" << c.d << " s=" << c.s);
    EXPECT_EQ(info.vectorDimension, c.d);
    EXPECT_EQ(info.numDiscreteValues, c.s);
    EXPECT_EQ(info.numUlonglongElementsRequiredToRepresentVectorInTotal, c.numWords);
    EXPECT_EQ(info.num128BitChunksInVector, c.numWords / 2);
    EXPECT_EQ(info.numBytesRequiredToRepresentOneRowVectorInTotal, 8 * c.numWords);
    EXPECT_EQ(DiscreteVectorStorageInfo::CountWordsForVector(c.d, c.s), c.numWords);
  }
  // The 64-bit count serves size checks beyond the 32-bit design limit.
  EXPECT_EQ(DiscreteVectorStorageInfo::CountWordsForVector(2147483647, 3), 67108864);
}

TEST(DiscreteVectorStorageInfo, WorkedExampleMasks) {
  DiscreteVectorStorageInfo info(3, 4);
  const DiscreteVectorValueGetterInfo* getter = info.GetterInfoOf(1);
  EXPECT_EQ(info.FirstWordOfElement(1), 0);
  ASSERT_EQ(getter->numDiscreteVectorElementIndicesToConsider, 1);
  EXPECT_EQ(getter->correspondingBitwiseAndMasksToUseForClearing[0], Bit(60) | Bit(59) | Bit(58));

  const DiscreteVectorValueSetterInfo* setter = info.SetterInfoOf(1, 2);
  ASSERT_EQ(setter->numDiscreteVectorElementIndicesToSet, 1);
  EXPECT_EQ(setter->correspondingBitwiseOrMasksToUseForSetting[0], Bit(59) | Bit(58));
  EXPECT_EQ(setter->correspondingBitwiseAndMasksToUseForSetting[0], ~(Bit(60) | Bit(59) | Bit(58)));

  DiscreteMatrix vector(1, 3, &info);
  vector.SetValue(0, 0, 2, &info);
  vector.SetValue(0, 1, 0, &info);
  vector.SetValue(0, 2, 3, &info);
  EXPECT_EQ(vector.entries[0], Bit(62) | Bit(61) | Bit(57) | Bit(56) | Bit(55));
  EXPECT_EQ(vector.entries[1], 0u);
}

// Writes into single elements, each checked against the exact words it must leave behind.
TEST(DiscreteVectorStorageInfo, ElementWritesProduceTheDrawnBits) {
  struct Write {
    int32_t element, value;
  };
  struct Case {
    const char* what;
    int32_t d, s;
    std::vector<Write> writes;
    std::vector<uint64_t> expectedWords;
    int32_t readElement, expectedRead;
  };
  const Case cases[] = {
      {"s=4 element 21 straddles words 0 and 1: value 3", 22, 4, {{21, 3}}, {Bit(0), Bit(63) | Bit(62)}, 21, 3},
      {"straddling value 3 then 1 keeps only the last position", 22, 4, {{21, 3}, {21, 1}}, {0, Bit(62)}, 21, 1},
      {"straddling neighbours stay intact", 22, 4, {{20, 3}, {21, 2}, {21, 0}}, {Bit(3) | Bit(2) | Bit(1), 0}, 20, 3},
      {"s=2 element e is bit 63-(e mod 64) of word e/64", 130, 2, {{0, 1}, {63, 1}, {64, 1}, {129, 1}},
       {Bit(63) | Bit(0), Bit(63), Bit(62), 0}, 129, 1},
      {"s=2 writing 0 into the last element of a word", 64, 2, {{63, 1}, {62, 1}, {63, 0}}, {Bit(1), 0}, 63, 0},
      {"s=3 writing 0 into the last element of a word", 32, 3, {{31, 2}, {30, 1}, {31, 0}}, {Bit(2), 0}, 31, 0},
      {"s=66 (w=65) element 0 spans two words", 1, 66, {{0, 65}}, {~0ULL, Bit(63)}, 0, 65},
      {"s=66 value 1 lands in the second word only", 2, 66, {{0, 1}}, {0, Bit(63), 0, 0}, 0, 1},
      {"s=66 value 2 reaches back into the first word", 2, 66, {{0, 2}}, {Bit(0), Bit(63), 0, 0}, 0, 2},
      {"s=66 element 1 starts at bit 62 of word 1", 2, 66, {{1, 65}}, {0, ~Bit(63), Bit(63) | Bit(62), 0}, 1, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiscreteVectorStorageInfo info(c.d, c.s);
    DiscreteMatrix vector(1, c.d, &info);
    for (const Write& write : c.writes) vector.SetValue(0, write.element, write.value, &info);
    ASSERT_EQ(static_cast<size_t>(info.numUlonglongElementsRequiredToRepresentVectorInTotal), c.expectedWords.size());
    for (size_t word = 0; word < c.expectedWords.size(); ++word) {
      EXPECT_EQ(vector.entries[word], c.expectedWords[word]) << "word " << word;
    }
    EXPECT_EQ(vector.GetValue(0, c.readElement, &info), c.expectedRead);
    EXPECT_TRUE(info.IsValidPackedVector(vector.entries));
  }
}

// Structure of every table, for every element (so also for elements that share their class's
// infos, d > 64 / gcd(s-1, 64)): word runs cover exactly the field's words, the getter masks of all
// elements partition the non-tail bits, AND masks complement the field, OR masks are
// thermometer suffixes of it that grow with the value.
TEST(DiscreteVectorStorageInfo, TablesPartitionTheVectorIntoThermometerFields) {
  const std::pair<int32_t, int32_t> shapes[] = {{3, 4},  {22, 4},  {130, 2}, {45, 3},  {33, 17}, {7, 66},
                                                {5, 130}, {0, 5},  {70, 66}, {9, 65},  {200, 6}, {67, 130}};
  for (auto [d, s] : shapes) {
    SCOPED_TRACE(testing::Message() << "d=" << d << " s=" << s);
    DiscreteVectorStorageInfo info(d, s);
    const int32_t numWords = info.numUlonglongElementsRequiredToRepresentVectorInTotal;
    const int64_t w = s - 1;
    std::vector<uint64_t> covered(numWords, 0);
    for (int32_t e = 0; e < d; ++e) {
      const DiscreteVectorValueGetterInfo* getter = info.GetterInfoOf(e);
      const int32_t firstWord = static_cast<int32_t>(e * w / 64);
      const int32_t lastWord = static_cast<int32_t>(((e + 1) * w - 1) / 64);
      ASSERT_EQ(info.FirstWordOfElement(e), firstWord) << "element " << e;
      ASSERT_EQ(getter->numDiscreteVectorElementIndicesToConsider, lastWord - firstWord + 1) << "element " << e;
      int32_t fieldBits = 0;
      for (int32_t i = 0; i < getter->numDiscreteVectorElementIndicesToConsider; ++i) {
        const int32_t word = firstWord + i;
        const uint64_t mask = getter->correspondingBitwiseAndMasksToUseForClearing[i];
        EXPECT_NE(mask, 0u) << "element " << e << " lists a word it does not touch";
        EXPECT_EQ(covered[word] & mask, 0u) << "element " << e << " overlaps another field";
        covered[word] |= mask;
        fieldBits += __builtin_popcountll(mask);
      }
      EXPECT_EQ(fieldBits, w);
      for (int32_t v = 0; v < s; ++v) {
        const DiscreteVectorValueSetterInfo* setter = info.SetterInfoOf(e, v);
        ASSERT_EQ(setter->numDiscreteVectorElementIndicesToSet, getter->numDiscreteVectorElementIndicesToConsider);
        int32_t setBits = 0;
        for (int32_t i = 0; i < setter->numDiscreteVectorElementIndicesToSet; ++i) {
          const uint64_t field = getter->correspondingBitwiseAndMasksToUseForClearing[i];
          EXPECT_EQ(setter->correspondingBitwiseAndMasksToUseForSetting[i], ~field);
          const uint64_t orMask = setter->correspondingBitwiseOrMasksToUseForSetting[i];
          EXPECT_EQ(orMask & ~field, 0u);
          if (v > 0) {
            const uint64_t previous = info.SetterInfoOf(e, v - 1)->correspondingBitwiseOrMasksToUseForSetting[i];
            EXPECT_EQ(previous & ~orMask, 0u) << "value " << v << " does not extend value " << v - 1;
          }
          setBits += __builtin_popcountll(orMask);
        }
        EXPECT_EQ(setBits, v);
      }
    }
    // Everything not covered by a field is tail, and the tail starts right after the last field.
    const int64_t numFieldBits = d * w;
    for (int32_t word = 0; word < numWords; ++word) {
      EXPECT_EQ(covered[word], DiscreteVectorStorageInfo::MaskOfPositionsInWord(0, numFieldBits - 1, word)) << "word " << word;
    }
  }
}

// The tables hold one set of infos per residue class of the field offsets, never per element:
// their number is bounded by 64·(s+1) whatever d is, which keeps a descriptor of two million
// elements a few kilobytes.
TEST(DiscreteVectorStorageInfo, TablesStayBoundedByTheOffsetPeriod) {
  const struct {
    int32_t d, s, numClasses;
  } cases[] = {{2000000, 2, 64}, {2000000, 3, 32}, {2000000, 5, 16}, {2000000, 17, 4}, {2000000, 65, 1},
               {1000000, 4, 64}, {1000, 66, 64},   {5, 4, 5},         {0, 2, 0},        {300, 7, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "d=" << c.d << " s=" << c.s);
    DiscreteVectorStorageInfo info(c.d, c.s);
    EXPECT_EQ(info.numElementClasses, c.numClasses);
  }
  // The last element of a long vector writes and reads its own bits through its class's infos.
  DiscreteVectorStorageInfo info(2000000, 4);
  DiscreteMatrix vector(1, 2000000, &info);
  vector.SetValue(0, 1999999, 2, &info);
  vector.SetValue(0, 1999998, 3, &info);
  EXPECT_EQ(vector.GetValue(0, 1999999, &info), 2);
  EXPECT_EQ(vector.GetValue(0, 1999998, &info), 3);
  // Positions 5999994..5999999 are the last six bits of word 93749: element 1999998 (value 3)
  // owns bits 5..3, element 1999999 (value 2) bits 2..0 with its last two set.
  EXPECT_EQ(vector.entries[93749], Bit(5) | Bit(4) | Bit(3) | Bit(1) | Bit(0));
}

TEST(DiscreteVectorStorageInfo, ValidityCheckRejectsTailBitsAndBrokenCodes) {
  DiscreteVectorStorageInfo info(22, 4);  // 66 bits in 2 words: tail is bits 61..0 of word 1
  DiscreteMatrix vector(1, 22, &info);
  vector.SetValue(0, 21, 2, &info);
  EXPECT_TRUE(info.IsValidPackedVector(vector.entries));
  vector.entries[1] |= Bit(61);
  EXPECT_FALSE(info.IsValidPackedVector(vector.entries)) << "tail bit";
  vector.entries[1] &= ~Bit(61);
  vector.entries[0] |= Bit(63);  // element 0 reads 1 but has its first, not its last, position set
  EXPECT_FALSE(info.IsValidPackedVector(vector.entries)) << "field that is no thermometer code";
}

}  // namespace
