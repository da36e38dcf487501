/**
 * @file ProcessBlocks.h
 * @brief How packed-factorizer-mpi divides the data among its processes.
 *
 * Process r holds the data rows of its row block (for its part of the usage pass) and the data
 * columns of its column block, as rows of the transpose (for its part of the basis pass). A row
 * block is a run of elements of the length-n vectors (the rows of the transposed usage matrix),
 * a column block one of the length-m vectors (the rows of the basis matrix), and every block
 * begins on a word boundary of the packed layout: its first element is a multiple of the offset
 * period 64 / gcd(s - 1, 64) (DiscreteVectorStorageInfo). So each process's part of a factor row
 * is a run of whole words, which the processes exchange without touching a neighbour's bits; the
 * last block also owns the padding words. Blocks are as equal as the alignment allows; a block
 * may be empty when there are fewer aligned runs than processes.
 */
#ifndef MPI_PROCESS_BLOCKS_H
#define MPI_PROCESS_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

class ProcessBlocks {
 public:
  /// Elements first..end-1 of vectors of one length, and the words firstWord..endWord-1 they own.
  struct Block {
    int32_t first = 0;
    int32_t end = 0;
    int64_t firstWord = 0;
    int64_t endWord = 0;

    int32_t Size() const { return end - first; }
    int64_t Words() const { return endWord - firstWord; }
  };

  /// The blocks of an n × m matrix of s values among numProcesses processes (>= 1).
  ProcessBlocks(int32_t numRows, int32_t numCols, int32_t numScaleValues, int32_t numProcesses);

  /// The data rows (elements of length-n vectors) of process `process`.
  const Block& RowBlock(int32_t process) const { return rowBlocks[static_cast<size_t>(process)]; }
  /// The data columns (elements of length-m vectors) of process `process`.
  const Block& ColumnBlock(int32_t process) const { return columnBlocks[static_cast<size_t>(process)]; }
  /// The process whose row block holds data row `row`.
  int32_t OwnerOfRow(int32_t row) const { return Owner(rowBlocks, row); }
  /// The process whose column block holds data column `column`.
  int32_t OwnerOfColumn(int32_t column) const { return Owner(columnBlocks, column); }

  /// Blocks of vectors of `length` elements of s values: aligned, as equal as the alignment allows.
  static std::vector<Block> Divide(int32_t length, int32_t numScaleValues, int32_t numProcesses);

 private:
  /// The block of `blocks` that holds `index` (the last one for an index past them all).
  static int32_t Owner(const std::vector<Block>& blocks, int32_t index);

  std::vector<Block> rowBlocks;     ///< one per process
  std::vector<Block> columnBlocks;  ///< one per process
};

#endif
