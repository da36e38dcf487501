/**
 * @file PackedDataMatrixFiller.cpp
 * @brief Direct and growing fill of the data matrix and its transpose.
 */
#include "app/PackedDataMatrixFiller.h"

#include <algorithm>
#include <cstring>
#include <vector>


PackedDataMatrixFiller::PackedDataMatrixFiller(int32_t numRows, int32_t numCols, const DiscreteVectorStorageInfo* infoM,
                                               const DiscreteVectorStorageInfo* infoN, bool allocateAllRowsAtOnce)
    : numRows(numRows), numCols(numCols), infoM(infoM), infoN(infoN), allocateAllRowsAtOnce(allocateAllRowsAtOnce) {}

// Makes data row `row` exist. `row` must be below numRows: growth is capped there, so the loop
// below could not reach a later row. Growing may move the packed words, so callers fetch row
// pointers only after this call.
void PackedDataMatrixFiller::AllocateOrGrowFor(int64_t row) {
  if (!dataMatrix) {
    if (allocateAllRowsAtOnce) {
      dataMatrix = std::make_unique<DiscreteMatrix>(numRows, numCols, infoM);
      dataMatrixTransposed = std::make_unique<DiscreteMatrix>(numCols, numRows, infoN);
      return;
    }
    // At least 1, so that the division below is defined for a row of zero bytes.
    const int64_t rowBytes = std::max<int64_t>(infoM->numBytesRequiredToRepresentOneRowVectorInTotal, 1);
    // With rows of 4096 bytes the first block has 1048576 / 4096 = 256 rows; a row larger than the
    // block still gets one, and a small matrix gets no more than numRows.
    const int64_t firstRows = std::clamp<int64_t>(kInitialGrowthBytes / rowBytes, 1, numRows);
    dataMatrix = std::make_unique<DiscreteMatrix>(static_cast<int32_t>(firstRows), numCols, infoM);
  }
  while (row >= dataMatrix->numRows) {
    // Doubled in 64 bits, since twice a large 32-bit row count would overflow. From 256 rows with
    // numRows = 1000 the sizes are 512, then 1000.
    const int64_t grownRows = std::min<int64_t>(static_cast<int64_t>(dataMatrix->numRows) * 2, numRows);
    dataMatrix->AppendZeroRows(static_cast<int32_t>(grownRows - dataMatrix->numRows), infoM);
  }
  // The mask keeps the data matrix's row count, so a row pointer valid for one is valid for the
  // other. Its new rows start at 0, not observed, until MarkObserved reaches them.
  if (observedCells && observedCells->numRows < dataMatrix->numRows) {
    observedCells->AppendZeroRows(dataMatrix->numRows - observedCells->numRows, infoM);
  }
}

namespace {

/// Writes values[0..count-1] of data row `row` at columns columnOf(0..count-1) into the row
/// and, when the transpose exists already, into element `row` of each column's transposed row.
/// Zeros are skipped: the matrices start zero and every cell is written once.
template <typename ColumnOf>
inline void WriteCellsOfRow(uint64_t* dataRow, DiscreteMatrix* transposed, const DiscreteVectorStorageInfo* infoM,
                            const DiscreteVectorStorageInfo* infoN, int64_t row, const int32_t* values, int64_t count,
                            ColumnOf columnOf) {
  // The transpose is null while rows are still growing; Finish builds it then. Testing once here
  // keeps the check out of the loop over the values.
  if (transposed != nullptr) {
    uint64_t* transposedEntries = transposed->entries;
    const int64_t transposedRowWords = infoN->numUlonglongElementsRequiredToRepresentVectorInTotal;
    for (int64_t c = 0; c < count; ++c) {
      if (values[c] == 0) continue;
      const int64_t j = columnOf(c);
      PackedDataMatrixFiller::WriteIntoZeroField(dataRow, infoM, j, values[c]);
      PackedDataMatrixFiller::WriteIntoZeroField(transposedEntries + j * transposedRowWords, infoN, row, values[c]);
    }
  } else {
    for (int64_t c = 0; c < count; ++c) {
      if (values[c] != 0) PackedDataMatrixFiller::WriteIntoZeroField(dataRow, infoM, columnOf(c), values[c]);
    }
  }
}

}  // namespace

// Relies on row-major delivery. For a first missing cell (2, 3), rows 0 and 1 become copies of the
// all-observed row, columns 0 to 2 of row 2 are marked, and everything from (2, 3) on stays 0 for
// the caller to mark.
void PackedDataMatrixFiller::StartObservedCells(int64_t row, int64_t column) {
  const int32_t top = infoM->numDiscreteValues - 1;
  std::vector<uint64_t> allObserved(static_cast<size_t>(infoM->numUlonglongElementsRequiredToRepresentVectorInTotal), 0);
  for (int64_t j = 0; j < numCols; ++j) WriteIntoZeroField(allObserved.data(), infoM, j, top);
  // Sized by the rows allocated so far, not by numRows, so dataMatrix must exist already;
  // AllocateOrGrowFor grows both together afterwards.
  observedCells = std::make_unique<DiscreteMatrix>(dataMatrix->numRows, numCols, infoM);
  for (int64_t i = 0; i < row; ++i) {
    std::memcpy(observedCells->GetPointerToRow(static_cast<int32_t>(i), infoM), allObserved.data(),
                infoM->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
  uint64_t* observedRow = observedCells->GetPointerToRow(static_cast<int32_t>(row), infoM);
  for (int64_t j = 0; j < column; ++j) WriteIntoZeroField(observedRow, infoM, j, top);
}

// A null `values` means that all `count` cells are observed. A missing cell is simply not written,
// so its field keeps the 0 it started with.
template <typename ColumnOf>
void PackedDataMatrixFiller::MarkObserved(int64_t row, const int32_t* values, int64_t count, ColumnOf columnOf) {
  const int32_t top = infoM->numDiscreteValues - 1;
  uint64_t* observedRow = observedCells->GetPointerToRow(static_cast<int32_t>(row), infoM);
  for (int64_t c = 0; c < count; ++c) {
    if (values == nullptr || values[c] != kMissingValue) WriteIntoZeroField(observedRow, infoM, columnOf(c), top);
  }
}

void PackedDataMatrixFiller::AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) {
  if (!dataMatrix || row >= dataMatrix->numRows) AllocateOrGrowFor(row);
  auto columnOf = [firstColumn](int64_t c) { return firstColumn + c; };
  // Fetched after the possible growth above, which can move the rows.
  uint64_t* dataRow = dataMatrix->GetPointerToRow(static_cast<int32_t>(row), infoM);
  if (!observedCells) {
    // While no mask exists, a segment costs one extra search; if it finds nothing, the values are
    // written straight from the caller's array.
    const int32_t* firstMissing = std::find(values, values + count, kMissingValue);
    if (firstMissing == values + count) {
      WriteCellsOfRow(dataRow, dataMatrixTransposed.get(), infoM, infoN, row, values, count, columnOf);
      return;
    }
    StartObservedCells(row, firstColumn + (firstMissing - values));
  }
  // After StartObservedCells this marks the cells before the first missing one a second time. That
  // is harmless: OR-ing the same s-1 masks into a field leaves it unchanged.
  MarkObserved(row, values, count, columnOf);
  // The observed cells' values; a missing cell stays 0 in the data, like a written 0.
  int32_t observedValues[kDenseSegmentValues];
  // The cleaned values pass through a fixed stack buffer, so a long segment is written in pieces.
  // c restarts at 0 in each piece, which is why the column function adds `start`.
  for (int64_t start = 0; start < count; start += kDenseSegmentValues) {
    const int64_t length = std::min<int64_t>(kDenseSegmentValues, count - start);
    for (int64_t c = 0; c < length; ++c) observedValues[c] = std::max(values[start + c], 0);
    WriteCellsOfRow(dataRow, dataMatrixTransposed.get(), infoM, infoN, row, observedValues, length,
                    [firstColumn, start](int64_t c) { return firstColumn + start + c; });
  }
}

void PackedDataMatrixFiller::AcceptSparseRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn,
                                                 const int64_t* columns, const int32_t* values, int64_t count) {
  // The listed cells only: the others are 0, which the zeroed matrices hold already.
  if (!dataMatrix || row >= dataMatrix->numRows) AllocateOrGrowFor(row);
  WriteCellsOfRow(dataMatrix->GetPointerToRow(static_cast<int32_t>(row), infoM), dataMatrixTransposed.get(), infoM, infoN, row,
                  values, count, [columns](int64_t c) { return columns[c]; });
  // Once a mask exists, every cell of the span was observed, listed or not.
  if (observedCells) MarkObserved(row, nullptr, endColumn - firstColumn, [firstColumn](int64_t c) { return firstColumn + c; });
}

// Differs from AcceptSparseRowSpan in what an unlisted cell means: there it is an observed 0, here
// it is missing. Listed cells are observed even when their value is 0.
void PackedDataMatrixFiller::AcceptObservedRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn,
                                                   const int64_t* columns, const int32_t* values, int64_t count) {
  if (!dataMatrix || row >= dataMatrix->numRows) AllocateOrGrowFor(row);
  if (!observedCells) {
    // The first unlisted cell of the span is the first missing one; a span listing every cell
    // has none.
    int64_t firstUnlisted = firstColumn;
    // Needs the columns in ascending order. For the span 4..7 (endColumn 8), columns 4, 5, 7 stop
    // at 6, the first missing cell; columns 4, 5, 6, 7 run on to 8, so nothing is missing.
    for (int64_t c = 0; c < count && columns[c] == firstUnlisted; ++c) ++firstUnlisted;
    if (firstUnlisted == endColumn) {
      AcceptSparseRowSpan(row, firstColumn, endColumn, columns, values, count);
      return;
    }
    StartObservedCells(row, firstUnlisted);
  }
  auto columnOf = [columns](int64_t c) { return columns[c]; };
  WriteCellsOfRow(dataMatrix->GetPointerToRow(static_cast<int32_t>(row), infoM), dataMatrixTransposed.get(), infoM, infoN, row,
                  values, count, columnOf);
  // Marks the listed columns only, so the gaps between them remain 0 in the mask. Listed cells
  // before the first gap are marked twice without effect.
  MarkObserved(row, nullptr, count, columnOf);
}

void PackedDataMatrixFiller::TransposeByScanningWords(const DiscreteMatrix& data, const DiscreteVectorStorageInfo* infoM,
                                                      const DiscreteVectorStorageInfo* infoN, DiscreteMatrix* transposed) {
  TransposePartByScanningWords(data, infoM, infoN, 0, 0, data.numCols, transposed);
}

namespace {

/// TransposePartByScanningWords for one range of columns, data column j going to the transposed
/// row that starts at transposedEntries + (j - firstColumn) * (infoN's row words).
void TransposeColumnsByScanningWords(const DiscreteMatrix& data, const DiscreteVectorStorageInfo* infoM,
                                     const DiscreteVectorStorageInfo* infoN, int32_t firstRow, int32_t firstColumn,
                                     int32_t endColumn, uint64_t* transposedEntries) {
  if (endColumn <= firstColumn) return;
  const int64_t width = infoM->numBitsRequiredToRepresentOneVectorValue;
  const int64_t firstWord = infoM->FirstWordOfElement(firstColumn);
  // Rounded up to whole words: 30 columns of width 3 end at bit 90, and (90 + 63) / 64 = 2 words
  // are scanned.
  const int64_t endWord = (static_cast<int64_t>(endColumn) * width + 63) / 64;
  const int64_t transposedRowWords = infoN->numUlonglongElementsRequiredToRepresentVectorInTotal;
  for (int32_t i = 0; i < data.numRows; ++i) {
    const uint64_t* row = data.GetPointerToRow(i, infoM);
    // Positions before it belong to elements already written or left of the columns.
    int64_t nextPosition = static_cast<int64_t>(firstColumn) * width;
    for (int64_t w = firstWord; w < endWord; ++w) {
      uint64_t word = row[w];
      if (word == 0) continue;
      const int64_t firstPosition = w * 64;
      // Drop the positions of an element whose field began in the previous word. Position p is
      // bit 63 - (p - firstPosition), so the positions from `done` on are the low 64 - done bits.
      const int64_t done = nextPosition - firstPosition;
      // A field wider than a word can cover this one entirely; the test for 64 also avoids a shift
      // by the full word size, which is undefined.
      if (done > 0) word = done >= 64 ? 0 : word & (~uint64_t{0} >> done);
      while (word != 0) {
        // The highest set bit is the lowest position, so elements are met in ascending order. The
        // builtin is undefined for 0, which the loop condition excludes.
        const int64_t position = firstPosition + __builtin_clzll(word);
        const int64_t element = position / width;
        // The last word can also hold columns to the right of the range, which belong to another
        // piece or to no one here. Leaving the word ends the row, since no later word is scanned.
        if (element >= endColumn) break;
        // With width 3, a first set position of 7 lies in element 2, whose field ends at 9, so its
        // value is 9 - 7 = 2.
        const int64_t fieldEnd = (element + 1) * width;
        PackedDataMatrixFiller::WriteIntoZeroField(transposedEntries + (element - firstColumn) * transposedRowWords, infoN, firstRow + i,
                           static_cast<int32_t>(fieldEnd - position));
        // Carries a straddling field into the next word. With width 3, element 21 covers positions
        // 63 to 65; a value of 3 is read at position 63, and the next word then drops its first 66
        // - 64 = 2 positions.
        nextPosition = fieldEnd;
        const int64_t doneInWord = fieldEnd - firstPosition;
        word = doneInWord >= 64 ? 0 : word & (~uint64_t{0} >> doneInWord);
      }
    }
  }
}

}  // namespace

void PackedDataMatrixFiller::TransposePartByScanningWords(const DiscreteMatrix& data, const DiscreteVectorStorageInfo* infoM,
                                                          const DiscreteVectorStorageInfo* infoN, int32_t firstRow,
                                                          int32_t firstColumn, int32_t endColumn, DiscreteMatrix* transposed,
                                                          int32_t numThreads) {
  if (endColumn <= firstColumn) return;
  // Each piece of columns writes its own transposed rows (whole words each), so the pieces run
  // side by side; each scans only the words of its columns.
  const int32_t numPieces = std::max(1, std::min(numThreads, endColumn - firstColumn));
  const int64_t numColumns = endColumn - firstColumn;
  const int64_t transposedRowWords = infoN->numUlonglongElementsRequiredToRepresentVectorInTotal;
#if defined(_OPENMP)
#pragma omp parallel for num_threads(numPieces) schedule(static) if (numPieces > 1)
#endif
  for (int32_t piece = 0; piece < numPieces; ++piece) {
    // Neighbouring pieces share their boundary, so the columns are covered without gap or overlap:
    // 10 columns in 3 pieces give 0..2, 3..5 and 6..9. The product is formed in 64 bits.
    const int32_t first = firstColumn + static_cast<int32_t>(numColumns * piece / numPieces);
    const int32_t end = firstColumn + static_cast<int32_t>(numColumns * (piece + 1) / numPieces);
    // The callee counts transposed rows from its own first column, so the base pointer is advanced
    // by the columns of the earlier pieces.
    TransposeColumnsByScanningWords(data, infoM, infoN, firstRow, first, end,
                                    transposed->entries + (first - firstColumn) * transposedRowWords);
  }
}

void PackedDataMatrixFiller::TransposeElementByElement(const DiscreteMatrix& data, const DiscreteVectorStorageInfo* infoM,
                                                       const DiscreteVectorStorageInfo* infoN, DiscreteMatrix* transposed) {
  for (int32_t i = 0; i < data.numRows; ++i) {
    for (int32_t j = 0; j < data.numCols; ++j) {
      // Skipping zeros is correct only because `transposed` starts all zero, the same precondition
      // as for the word scan.
      const int32_t value = data.GetValue(i, j, infoM);
      if (value != 0) transposed->SetValue(j, i, value, infoN);
    }
  }
}

void PackedDataMatrixFiller::Finish(std::unique_ptr<DiscreteMatrix>* dataMatrixOut,
                                    std::unique_ptr<DiscreteMatrix>* dataMatrixTransposedOut) {
  if (!dataMatrix) {
    // No value arrived (m = 0): empty rows in both layouts.
    dataMatrix = std::make_unique<DiscreteMatrix>(numRows, numCols, infoM);
    dataMatrixTransposed = std::make_unique<DiscreteMatrix>(numCols, numRows, infoN);
  }
  // Reached with rows that grew as they arrived. The data matrix is first brought to its full n
  // rows, the added ones zero, so that it matches the n-element rows of the transpose.
  if (!dataMatrixTransposed) {
    if (dataMatrix->numRows < numRows) dataMatrix->AppendZeroRows(numRows - dataMatrix->numRows, infoM);
    dataMatrixTransposed = std::make_unique<DiscreteMatrix>(numCols, numRows, infoN);
    TransposeByScanningWords(*dataMatrix, infoM, infoN, dataMatrixTransposed.get());
  }
  // The mask's transpose is built here in both allocation modes, because the Accept methods fill
  // only the mask itself. Its fields are packed like data values, 0 or s-1, so the same scan
  // applies.
  if (observedCells) {
    if (observedCells->numRows < numRows) observedCells->AppendZeroRows(numRows - observedCells->numRows, infoM);
    observedCellsTransposed = std::make_unique<DiscreteMatrix>(numCols, numRows, infoN);
    TransposeByScanningWords(*observedCells, infoM, infoN, observedCellsTransposed.get());
  }
  *dataMatrixOut = std::move(dataMatrix);
  *dataMatrixTransposedOut = std::move(dataMatrixTransposed);
}

// Moves the masks out, so a second call would hand over nulls. Before Finish the transposed mask
// does not exist yet.
void PackedDataMatrixFiller::TakeObservedCells(std::unique_ptr<DiscreteMatrix>* observedCellsOut,
                                               std::unique_ptr<DiscreteMatrix>* observedCellsTransposedOut) {
  *observedCellsOut = std::move(observedCells);
  *observedCellsTransposedOut = std::move(observedCellsTransposed);
}
