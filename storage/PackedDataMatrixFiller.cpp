/**
 * @file PackedDataMatrixFiller.cpp
 * @brief Direct and growing fill of the data matrix and its transpose.
 */
#include "storage/PackedDataMatrixFiller.h"

#include <algorithm>

// Collects the data matrix from row segments and packs it by rows and by columns. The first
// segment allocates either both matrices at full size, filled side by side, or only the row
// layout, which grows as higher rows arrive. In that second mode the transpose is built from the
// complete row layout in Finish, which moves both matrices out and so must come last.
PackedDataMatrixFiller::PackedDataMatrixFiller(int32_t numRows, int32_t numCols, const DiscreteVectorStorageInfo* infoM,
                                               const DiscreteVectorStorageInfo* infoN, bool allocateAllRowsAtOnce)
    : numRows(numRows), numCols(numCols), infoM(infoM), infoN(infoN), allocateAllRowsAtOnce(allocateAllRowsAtOnce) {}

// Needs row < numRows: growth stops at numRows, so the loop below would not end for a larger row.
void PackedDataMatrixFiller::AllocateOrGrowFor(int64_t row) {
  if (!dataMatrix) {
    if (allocateAllRowsAtOnce) {
      dataMatrix = std::make_unique<DiscreteMatrix>(numRows, numCols, infoM);
      dataMatrixTransposed = std::make_unique<DiscreteMatrix>(numCols, numRows, infoN);
      return;
    }
    // The floor of 1 keeps the division below defined when a row takes 0 bytes.
    const int64_t rowBytes = std::max<int64_t>(infoM->numBytesRequiredToRepresentOneRowVectorInTotal, 1);
    const int64_t firstRows = std::clamp<int64_t>(kInitialGrowthBytes / rowBytes, 1, numRows);
    dataMatrix = std::make_unique<DiscreteMatrix>(static_cast<int32_t>(firstRows), numCols, infoM);
  }
  // Doubling keeps appends few and is capped at numRows: with 3 of 10 rows present, row 7 grows
  // the matrix to 6, then 10.
  while (row >= dataMatrix->numRows) {
    const int64_t grownRows = std::min<int64_t>(static_cast<int64_t>(dataMatrix->numRows) * 2, numRows);
    dataMatrix->AppendZeroRows(static_cast<int32_t>(grownRows - dataMatrix->numRows), infoM);
  }
}

void PackedDataMatrixFiller::AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) {
  if (!dataMatrix || row >= dataMatrix->numRows) AllocateOrGrowFor(row);
  const int32_t i = static_cast<int32_t>(row);
  DiscreteMatrix* data = dataMatrix.get();
  // Before Finish the transpose exists only in the all-at-once mode, so its presence selects the
  // mode.
  if (dataMatrixTransposed) {
    DiscreteMatrix* transposed = dataMatrixTransposed.get();
    for (int64_t k = 0; k < count; ++k) {
      const int32_t j = static_cast<int32_t>(firstColumn + k);
      data->SetValue(i, j, values[k], infoM);
      transposed->SetValue(j, i, values[k], infoN);
    }
  } else {
    for (int64_t k = 0; k < count; ++k) data->SetValue(i, static_cast<int32_t>(firstColumn + k), values[k], infoM);
  }
}

void PackedDataMatrixFiller::Finish(std::unique_ptr<DiscreteMatrix>* dataMatrixOut,
                                    std::unique_ptr<DiscreteMatrix>* dataMatrixTransposedOut) {
  if (!dataMatrix) {
    // No value arrived (m = 0): empty rows in both layouts.
    dataMatrix = std::make_unique<DiscreteMatrix>(numRows, numCols, infoM);
    dataMatrixTransposed = std::make_unique<DiscreteMatrix>(numCols, numRows, infoN);
  }
  if (!dataMatrixTransposed) {
    // Trailing rows that never arrived become zero rows, because the loops below read all numRows
    // rows.
    if (dataMatrix->numRows < numRows) dataMatrix->AppendZeroRows(numRows - dataMatrix->numRows, infoM);
    dataMatrixTransposed = std::make_unique<DiscreteMatrix>(numCols, numRows, infoN);
    for (int32_t i = 0; i < numRows; ++i) {
      for (int32_t j = 0; j < numCols; ++j) {
        const int32_t value = dataMatrix->GetValue(i, j, infoM);
        // Zeros can be skipped because the new transpose starts out zero.
        if (value != 0) dataMatrixTransposed->SetValue(j, i, value, infoN);
      }
    }
  }
  *dataMatrixOut = std::move(dataMatrix);
  *dataMatrixTransposedOut = std::move(dataMatrixTransposed);
}
