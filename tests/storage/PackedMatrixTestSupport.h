/**
 * @file PackedMatrixTestSupport.h
 * @brief Packed matrices built from and read back into plain integer rows, for storage and engine tests.
 *
 * Test helpers shared by the storage and engine tests: packed matrices built from and read back
 * into plain integer rows, the model the packed form is checked against.
 */
#ifndef TESTS_STORAGE_PACKED_MATRIX_TEST_SUPPORT_H
#define TESTS_STORAGE_PACKED_MATRIX_TEST_SUPPORT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

using IntRows = std::vector<std::vector<int32_t>>;

/// A matrix with rows.size() rows laid out with `info` (rows of info->vectorDimension values).
inline std::unique_ptr<DiscreteMatrix> MakeMatrix(const IntRows& rows, const DiscreteVectorStorageInfo* info) {
  auto matrix = std::make_unique<DiscreteMatrix>(static_cast<int32_t>(rows.size()), info->vectorDimension, info);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      matrix->SetValue(static_cast<int32_t>(r), static_cast<int32_t>(c), rows[r][c], info);
    }
  }
  return matrix;
}

inline IntRows ReadMatrix(const DiscreteMatrix& matrix, const DiscreteVectorStorageInfo* info) {
  IntRows rows(matrix.numRows, std::vector<int32_t>(matrix.numCols));
  for (int32_t r = 0; r < matrix.numRows; ++r) {
    for (int32_t c = 0; c < matrix.numCols; ++c) rows[r][c] = matrix.GetValue(r, c, info);
  }
  return rows;
}

/// s rows of `info`'s length, row v holding v in every element.
inline std::unique_ptr<DiscreteMatrix> MakeValueMasks(const DiscreteVectorStorageInfo* info) {
  IntRows rows;
  for (int32_t v = 0; v < info->numDiscreteValues; ++v) rows.emplace_back(info->vectorDimension, v);
  return MakeMatrix(rows, info);
}

inline IntRows Transpose(const IntRows& rows, int32_t numCols) {
  IntRows transposed(numCols, std::vector<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int32_t c = 0; c < numCols; ++c) transposed[c][r] = rows[r][c];
  }
  return transposed;
}

#endif
