/**
 * @file ProcessBlocksTest.cpp
 * @brief The blocks of packed-factorizer-mpi: they tile the elements and the words of a vector,
 *        every block but the end of the last starts and ends on a word boundary, and they are as
 *        equal as the alignment allows.
 */
#include "mpi/ProcessBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "storage/DiscreteVectorStorageInfo.h"

namespace {

TEST(ProcessBlocks, TileTheVectorOnWordBoundariesInNearlyEqualParts) {
  // Lengths below, at and past the alignment unit (64 / gcd(s - 1, 64) elements), odd s whose
  // fields straddle words, and more processes than aligned runs.
  for (int32_t s : {2, 3, 5, 17, 66}) {
    const int64_t width = s - 1;
    const int64_t unit = DiscreteVectorStorageInfo::CountElementsInOffsetPeriod(width);
    for (int32_t length : {1, 6, 63, 64, 127, 128, 1000, 3186}) {
      for (int32_t numProcesses : {1, 2, 3, 4, 7, 16}) {
        SCOPED_TRACE(testing::Message() << "s=" << s << " length=" << length << " P=" << numProcesses);
        const std::vector<ProcessBlocks::Block> blocks = ProcessBlocks::Divide(length, s, numProcesses);
        ASSERT_EQ(static_cast<int32_t>(blocks.size()), numProcesses);
        EXPECT_EQ(blocks.front().first, 0);
        EXPECT_EQ(blocks.front().firstWord, 0);
        EXPECT_EQ(blocks.back().end, length);
        EXPECT_EQ(blocks.back().endWord, DiscreteVectorStorageInfo::CountWordsForVector(length, s));
        int32_t largest = 0;
        for (int32_t r = 0; r < numProcesses; ++r) {
          const ProcessBlocks::Block& block = blocks[static_cast<size_t>(r)];
          EXPECT_LE(block.first, block.end);
          EXPECT_EQ(block.first * width % 64, 0) << "block " << r << " starts inside a word";
          EXPECT_EQ(block.firstWord, block.first * width / 64);
          if (r + 1 < numProcesses) {
            EXPECT_EQ(block.end, blocks[static_cast<size_t>(r) + 1].first);
            EXPECT_EQ(block.endWord, blocks[static_cast<size_t>(r) + 1].firstWord);
            // A block's last element ends in its own words.
            EXPECT_LE((static_cast<int64_t>(block.end) * width + 63) / 64, block.endWord);
          }
          largest = std::max(largest, block.Size());
        }
        // No block is more than one alignment unit past an equal share.
        EXPECT_LE(largest, (length + numProcesses - 1) / numProcesses + unit);
      }
    }
  }
}

TEST(ProcessBlocks, OwnerOfEveryRowAndColumnIsTheBlockHoldingIt) {
  // 7 columns among 3 processes: two blocks are empty.
  const ProcessBlocks blocks(1000, 7, 17, 3);
  for (int32_t row = 0; row < 1000; ++row) {
    const ProcessBlocks::Block& block = blocks.RowBlock(blocks.OwnerOfRow(row));
    EXPECT_TRUE(row >= block.first && row < block.end) << row;
  }
  for (int32_t column = 0; column < 7; ++column) {
    const ProcessBlocks::Block& block = blocks.ColumnBlock(blocks.OwnerOfColumn(column));
    EXPECT_TRUE(column >= block.first && column < block.end) << column;
  }
}

}  // namespace
