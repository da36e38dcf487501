/**
 * @file ProcessBlocks.cpp
 * @brief Aligned, nearly equal blocks of rows and columns.
 */
#include "mpi/ProcessBlocks.h"

#include <algorithm>

#include "storage/DiscreteVectorStorageInfo.h"

ProcessBlocks::ProcessBlocks(int32_t numRows, int32_t numCols, int32_t numScaleValues, int32_t numProcesses)
    : rowBlocks(Divide(numRows, numScaleValues, numProcesses)), columnBlocks(Divide(numCols, numScaleValues, numProcesses)) {}

std::vector<ProcessBlocks::Block> ProcessBlocks::Divide(int32_t length, int32_t numScaleValues, int32_t numProcesses) {
  const int64_t width = numScaleValues - 1;
  const int64_t unit = DiscreteVectorStorageInfo::CountElementsInOffsetPeriod(width);
  const int64_t totalWords = DiscreteVectorStorageInfo::CountWordsForVector(length, numScaleValues);
  std::vector<Block> blocks(static_cast<size_t>(numProcesses));
  // Boundary r < P: r·length / P rounded to the nearest multiple of the alignment unit, at most
  // the last aligned element, so that only the last block ends unaligned.
  const int64_t lastAligned = length / unit * unit;
  auto boundary = [&](int64_t r) {
    if (r >= numProcesses) return static_cast<int64_t>(length);
    const int64_t exact = r * length / numProcesses;
    return std::min<int64_t>((exact + unit / 2) / unit * unit, lastAligned);
  };
  for (int32_t r = 0; r < numProcesses; ++r) {
    Block& block = blocks[static_cast<size_t>(r)];
    block.first = static_cast<int32_t>(boundary(r));
    block.end = static_cast<int32_t>(std::max(boundary(r + 1), boundary(r)));
    block.firstWord = block.first * width / 64;
    block.endWord = r + 1 == numProcesses ? totalWords : block.end * width / 64;
  }
  return blocks;
}

int32_t ProcessBlocks::Owner(const std::vector<Block>& blocks, int32_t index) {
  for (int32_t r = 0; r < static_cast<int32_t>(blocks.size()); ++r) {
    if (index >= blocks[static_cast<size_t>(r)].first && index < blocks[static_cast<size_t>(r)].end) return r;
  }
  return static_cast<int32_t>(blocks.size()) - 1;
}
