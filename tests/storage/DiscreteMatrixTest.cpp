/**
 * @file DiscreteMatrixTest.cpp
 * @brief Packed matrix: zero at birth, aligned rows, random writes against an integer model, atomic writes from many threads.
 */
#include "storage/DiscreteMatrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "storage/DiscreteVectorBitMagician.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedMatrixTestSupport.h"

namespace {

struct Shape {
  int32_t numRows, d, s;
};
const Shape kShapes[] = {{3, 3, 4},   {4, 22, 4}, {2, 130, 2}, {3, 45, 3},  {2, 33, 17},
                         {2, 7, 66},  {2, 5, 130}, {3, 0, 4},  {2, 70, 66}, {2, 9, 65}, {2, 67, 130}};

TEST(DiscreteMatrix, NewMatrixIsZeroAndRowsAreAlignedConsecutiveVectors) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(testing::Message() << "rows=" << shape.numRows << " d=" << shape.d << " s=" << shape.s);
    DiscreteVectorStorageInfo info(shape.d, shape.s);
    DiscreteMatrix matrix(shape.numRows, shape.d, &info);
    const int32_t numWords = info.numUlonglongElementsRequiredToRepresentVectorInTotal;
    EXPECT_EQ(matrix.numRows, shape.numRows);
    EXPECT_EQ(matrix.numCols, shape.d);
    EXPECT_EQ(matrix.numBytesUsedToRepresentAllEntries, shape.numRows * 8 * numWords);
    DiscreteVectorBitMagician magician;
    for (int32_t r = 0; r < shape.numRows; ++r) {
      const uint64_t* row = matrix.GetPointerToRow(r, &info);
      EXPECT_EQ(row, matrix.entries + r * numWords);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(row) % 16, 0u);
      EXPECT_EQ(magician.PopCount(row, &info), 0);
      for (int32_t c = 0; c < shape.d; ++c) EXPECT_EQ(matrix.GetValue(r, c, &info), 0);
    }
  }
  // The worked example: three rows of (d = 3, s = 4) take 48 bytes, row 2 starts 4 words in.
  DiscreteVectorStorageInfo info(3, 4);
  DiscreteMatrix matrix(3, 3, &info);
  EXPECT_EQ(matrix.numBytesUsedToRepresentAllEntries, 48);
  EXPECT_EQ(matrix.GetPointerToRow(2, &info), matrix.entries + 4);
}

// Random writes against a plain integer model, through both write paths; after every write the
// whole matrix must read back as the model, keep zero tail bits and thermometer fields, and each
// row's popcount must be the sum of its values.
TEST(DiscreteMatrix, RandomWritesReadBackAsTheModel) {
  const uint32_t seed = 20261221;
  std::mt19937 generator(seed);
  for (const Shape& shape : kShapes) {
    if (shape.d == 0) continue;
    SCOPED_TRACE(testing::Message() << "seed=" << seed << " d=" << shape.d << " s=" << shape.s);
    DiscreteVectorStorageInfo info(shape.d, shape.s);
    DiscreteMatrix matrix(shape.numRows, shape.d, &info);
    DiscreteVectorBitMagician magician;
    std::vector<std::vector<int32_t>> model(shape.numRows, std::vector<int32_t>(shape.d, 0));
    for (int step = 0; step < 400; ++step) {
      const int32_t r = std::uniform_int_distribution<int32_t>(0, shape.numRows - 1)(generator);
      const int32_t c = std::uniform_int_distribution<int32_t>(0, shape.d - 1)(generator);
      // Favour the extremes, where masks end at word boundaries.
      int32_t v = std::uniform_int_distribution<int32_t>(-2, shape.s + 1)(generator);
      v = std::clamp(v, 0, shape.s - 1);
      if (step % 2 == 0) {
        matrix.SetValue(r, c, v, &info);
      } else {
        matrix.SetValueAtomically(r, c, v, &info);
      }
      model[r][c] = v;
      for (int32_t row = 0; row < shape.numRows; ++row) {
        int32_t sum = 0;
        for (int32_t col = 0; col < shape.d; ++col) {
          ASSERT_EQ(matrix.GetValue(row, col, &info), model[row][col]) << "step " << step << " at " << row << "," << col;
          sum += model[row][col];
        }
        ASSERT_TRUE(info.IsValidPackedVector(matrix.GetPointerToRow(row, &info))) << "step " << step;
        ASSERT_EQ(magician.PopCount(matrix.GetPointerToRow(row, &info), &info), sum);
      }
    }
  }
}

// Threads that write interleaved columns of the same words, as the parallel passes do, must not
// lose each other's writes with SetValueAtomically. Every thread rewrites its columns many times
// so that plain read-modify-write updates would collide.
TEST(DiscreteMatrix, AtomicWritesIntoSharedWordsFromManyThreadsAllSurvive) {
  constexpr int32_t kNumThreads = 8;
  constexpr int32_t kNumRounds = 200;
  for (int32_t s : {2, 3, 5}) {
    SCOPED_TRACE(testing::Message() << "s=" << s);
    const int32_t d = 64 * 3 + 5;
    DiscreteVectorStorageInfo info(d, s);
    DiscreteMatrix matrix(2, d, &info);
    auto finalValue = [s](int32_t row, int32_t col) { return (row * 7 + col * 3) % s; };
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kNumThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int32_t round = 0; round < kNumRounds; ++round) {
          for (int32_t row = 0; row < 2; ++row) {
            for (int32_t col = t; col < d; col += kNumThreads) {
              const int32_t value = round + 1 == kNumRounds ? finalValue(row, col) : (round + col) % s;
              matrix.SetValueAtomically(row, col, value, &info);
            }
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int32_t row = 0; row < 2; ++row) {
      for (int32_t col = 0; col < d; ++col) ASSERT_EQ(matrix.GetValue(row, col, &info), finalValue(row, col)) << row << "," << col;
      EXPECT_TRUE(info.IsValidPackedVector(matrix.GetPointerToRow(row, &info)));
    }
  }
}

// Rows appended to a grown matrix are zero, the rows before keep their bits, and the grown
// matrix is bit for bit the one built at full size.
TEST(DiscreteMatrix, AppendedRowsAreZeroAndEarlierRowsKeepTheirValues) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(testing::Message() << "d=" << shape.d << " s=" << shape.s);
    DiscreteVectorStorageInfo info(shape.d, shape.s);
    IntRows rows;
    for (int32_t r = 0; r < 7; ++r) {
      rows.emplace_back();
      for (int32_t c = 0; c < shape.d; ++c) rows.back().push_back((r * 5 + c * 3) % shape.s);
    }
    DiscreteMatrix grown(0, shape.d, &info);
    for (int32_t step : {1, 2, 0, 4}) {
      const int32_t first = grown.numRows;
      grown.AppendZeroRows(step, &info);
      for (int32_t r = first; r < grown.numRows; ++r) {
        for (int32_t c = 0; c < shape.d; ++c) {
          ASSERT_EQ(grown.GetValue(r, c, &info), 0);
          grown.SetValue(r, c, rows[r][c], &info);
        }
      }
    }
    ASSERT_EQ(grown.numRows, 7);
    std::unique_ptr<DiscreteMatrix> expected = MakeMatrix(rows, &info);
    ASSERT_EQ(grown.numBytesUsedToRepresentAllEntries, expected->numBytesUsedToRepresentAllEntries);
    EXPECT_EQ(0, std::memcmp(grown.entries, expected->entries, grown.numBytesUsedToRepresentAllEntries));
    EXPECT_EQ(ReadMatrix(grown, &info), rows);
  }
}

// Row v of a value-mask matrix holds v everywhere: bit for bit the matrix the element-wise
// model builds, for straddling fields, one-bit fields, fields wider than a word and no columns.
TEST(DiscreteMatrix, ValueMaskMatrixHoldsEachValueInEveryElement) {
  const struct {
    int32_t d, s;
  } shapes[] = {{3, 4}, {22, 4}, {129, 2}, {5, 66}, {0, 3}, {64, 3}};
  for (const auto& shape : shapes) {
    DiscreteVectorStorageInfo info(shape.d, shape.s);
    std::unique_ptr<DiscreteMatrix> masks(DiscreteMatrix::CreateValueMaskMatrix(&info));
    // The expectation is built element by element through SetValue, independently of the factory.
    IntRows rows;
    for (int32_t v = 0; v < shape.s; ++v) rows.emplace_back(shape.d, v);
    std::unique_ptr<DiscreteMatrix> expected = MakeMatrix(rows, &info);
    ASSERT_EQ(masks->numRows, shape.s);
    ASSERT_EQ(masks->numCols, shape.d);
    ASSERT_EQ(masks->numBytesUsedToRepresentAllEntries, expected->numBytesUsedToRepresentAllEntries);
    EXPECT_EQ(0, std::memcmp(masks->entries, expected->entries, masks->numBytesUsedToRepresentAllEntries))
        << "d = " << shape.d << ", s = " << shape.s;
  }
}

}  // namespace
