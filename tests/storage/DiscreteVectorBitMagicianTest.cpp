/**
 * @file DiscreteVectorBitMagicianTest.cpp
 * @brief Bit kernels: the worked example and a sweep against scalar twins and value semantics at every length.
 */
#include "storage/DiscreteVectorBitMagician.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedMatrixTestSupport.h"

namespace {

// Scalar twins of the 128-bit kernels: one 64-bit word at a time, no intrinsics.
void ScalarAnd(const uint64_t* a, const uint64_t* b, uint64_t* r, int32_t n) { for (int32_t i = 0; i < n; ++i) r[i] = a[i] & b[i]; }
void ScalarOr(const uint64_t* a, const uint64_t* b, uint64_t* r, int32_t n) { for (int32_t i = 0; i < n; ++i) r[i] = a[i] | b[i]; }
void ScalarXor(const uint64_t* a, const uint64_t* b, uint64_t* r, int32_t n) { for (int32_t i = 0; i < n; ++i) r[i] = a[i] ^ b[i]; }

// A value v is stored as v leading one bits in a field of s - 1 = 3 bits, filled from the top of
// the first word. So 2 is 110 and 1 is 100: And gives 100, the minimum, and Or gives 110, the
// maximum.
TEST(DiscreteVectorBitMagician, WorkedExample) {
  DiscreteVectorStorageInfo info(3, 4);
  auto vectors = MakeMatrix({{2, 0, 3}, {1, 3, 3}, {0, 0, 0}}, &info);
  const uint64_t* a = vectors->GetPointerToRow(0, &info);
  const uint64_t* b = vectors->GetPointerToRow(1, &info);
  uint64_t* result = vectors->GetPointerToRow(2, &info);
  DiscreteVectorBitMagician magician;
  magician.BitwiseAnd(a, b, result, &info);
  EXPECT_EQ(ReadMatrix(*vectors, &info)[2], (std::vector<int32_t>{1, 0, 3}));
  magician.BitwiseOr(a, b, result, &info);
  EXPECT_EQ(ReadMatrix(*vectors, &info)[2], (std::vector<int32_t>{2, 3, 3}));
  magician.BitwiseXor(a, b, result, &info);
  // Xor leaves a one where the fields differ: 110 against 100 gives bit 62, 000 against 111 gives
  // bits 60 to 58, and the equal third fields give nothing. The four ones are the L1 distance 1 +
  // 3 + 0.
  EXPECT_EQ(result[0], (1ULL << 62) | (1ULL << 60) | (1ULL << 59) | (1ULL << 58));
  // The nine bits in use fit in the first word, so the second is padding and must stay zero.
  EXPECT_EQ(result[1], 0u);
  EXPECT_EQ(magician.PopCount(result, &info), 4);
}

// Every kernel against its scalar twin and against the value semantics (min, max, L1 distance,
// sum), on seeded random thermometer vectors of every length 0..300 for several widths,
// including results written over an input.
TEST(DiscreteVectorBitMagician, MatchesScalarTwinsAndValueSemanticsAtEveryLength) {
  const uint32_t seed = 4242;
  std::mt19937 generator(seed);
  DiscreteVectorBitMagician magician;
  // The widths give fields of 1, 2, 3, 4, 16 and 65 bits, among them fields that cross a word
  // boundary and one longer than a word.
  for (int32_t s : {2, 3, 4, 5, 17, 66}) {
    // Lengths advance by 7 for the two widest settings, giving 0, 7, ... 294, and by 1 for the
    // others.
    for (int32_t d = 0; d <= 300; d += (s > 5 ? 7 : 1)) {
      SCOPED_TRACE(testing::Message() << "seed=" << seed << " s=" << s << " d=" << d);
      DiscreteVectorStorageInfo info(d, s);
      const int32_t numWords = info.numUlonglongElementsRequiredToRepresentVectorInTotal;
      std::uniform_int_distribution<int32_t> value(0, s - 1);
      // Rows 0 and 1 are the inputs, 2 to 4 receive the And, Or and Xor results, and 5 is scratch
      // space for the in-place checks. Only the inputs get random values.
      IntRows rows(6, std::vector<int32_t>(d));
      for (int32_t c = 0; c < d; ++c) {
        rows[0][c] = value(generator);
        rows[1][c] = value(generator);
      }
      auto vectors = MakeMatrix(rows, &info);
      const uint64_t* a = vectors->GetPointerToRow(0, &info);
      const uint64_t* b = vectors->GetPointerToRow(1, &info);
      uint64_t* andResult = vectors->GetPointerToRow(2, &info);
      uint64_t* orResult = vectors->GetPointerToRow(3, &info);
      uint64_t* xorResult = vectors->GetPointerToRow(4, &info);
      uint64_t* inPlace = vectors->GetPointerToRow(5, &info);
      magician.BitwiseAnd(a, b, andResult, &info);
      magician.BitwiseOr(a, b, orResult, &info);
      magician.BitwiseXor(a, b, xorResult, &info);

      // One buffer serves all three twins, so each comparison must come before the next twin
      // overwrites it. Whole words are compared, which covers the unused tail bits as well as the
      // fields.
      std::vector<uint64_t> expected(numWords);
      ScalarAnd(a, b, expected.data(), numWords);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), andResult));
      ScalarOr(a, b, expected.data(), numWords);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), orResult));
      ScalarXor(a, b, expected.data(), numWords);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), xorResult));

      // The Xor row is not checked by value here, nor for validity below, because its fields need
      // not be leading ones: 110 against 100 gives 010. Only its popcount has a meaning, the
      // distance.
      const IntRows read = ReadMatrix(*vectors, &info);
      int32_t sumA = 0, distance = 0;
      for (int32_t c = 0; c < d; ++c) {
        ASSERT_EQ(read[2][c], std::min(rows[0][c], rows[1][c])) << "column " << c;
        ASSERT_EQ(read[3][c], std::max(rows[0][c], rows[1][c])) << "column " << c;
        sumA += rows[0][c];
        distance += std::abs(rows[0][c] - rows[1][c]);
      }
      EXPECT_EQ(magician.PopCount(a, &info), sumA);
      EXPECT_EQ(magician.PopCount(xorResult, &info), distance);
      for (const uint64_t* vector : {static_cast<const uint64_t*>(andResult), static_cast<const uint64_t*>(orResult)}) {
        EXPECT_TRUE(info.IsValidPackedVector(vector));
      }

      // Self-combinations, with the result overwriting the input.
      std::copy(a, a + numWords, inPlace);
      // The order matters: And and Or of a vector with itself must leave it unchanged, so the
      // scratch row still equals a when it is combined with b. The last step then clears it by Xor
      // with itself.
      magician.BitwiseAnd(inPlace, inPlace, inPlace, &info);
      EXPECT_TRUE(std::equal(a, a + numWords, inPlace));
      magician.BitwiseOr(inPlace, inPlace, inPlace, &info);
      EXPECT_TRUE(std::equal(a, a + numWords, inPlace));
      magician.BitwiseXor(inPlace, b, inPlace, &info);
      EXPECT_TRUE(std::equal(xorResult, xorResult + numWords, inPlace));
      magician.BitwiseXor(inPlace, inPlace, inPlace, &info);
      EXPECT_EQ(magician.PopCount(inPlace, &info), 0);
    }
  }
}

// Row v of the mask matrix holds v in every element, so And with it takes the minimum of each
// element and v. With v = 2, the values 0 1 2 3 4 become 0 1 2 2 2; v = 0 clears the vector and v
// = 4 leaves it as it was.
TEST(DiscreteVectorBitMagician, AndWithValueMaskCapsEveryElement) {
  DiscreteVectorStorageInfo info(40, 5);
  IntRows rows(1, std::vector<int32_t>(40));
  for (int32_t c = 0; c < 40; ++c) rows[0][c] = c % 5;
  auto vector = MakeMatrix(rows, &info);
  auto masks = MakeValueMasks(&info);
  DiscreteMatrix capped(1, 40, &info);
  DiscreteVectorBitMagician magician;
  for (int32_t v = 0; v < 5; ++v) {
    // The capped matrix has a single row, so its entries pointer is the start of row 0 and can
    // serve as the result vector.
    magician.BitwiseAnd(vector->GetPointerToRow(0, &info), masks->GetPointerToRow(v, &info), capped.entries, &info);
    for (int32_t c = 0; c < 40; ++c) ASSERT_EQ(capped.GetValue(0, c, &info), std::min(c % 5, v)) << "v=" << v << " c=" << c;
  }
}

}  // namespace
