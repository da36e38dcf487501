/**
 * @file PackedMatrixTestSupport.h
 * @brief Packed matrices built from and read back into plain integer rows, for the storage and
 *        engine tests, the benchmarks and the fuzz target.
 *
 * The plain rows are the model the packed form is checked against; every value goes through
 * DiscreteMatrix::SetValue and GetValue. IntRows and Transpose come from the reference model.
 */
#ifndef TESTS_SUPPORT_PACKED_MATRIX_TEST_SUPPORT_H
#define TESTS_SUPPORT_PACKED_MATRIX_TEST_SUPPORT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/ReferenceFactorization.h"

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

/// The value masks of `info`'s length (row v holds v in every element), from the storage's own
/// factory, as the programs build them.
inline std::unique_ptr<DiscreteMatrix> MakeValueMasks(const DiscreteVectorStorageInfo* info) {
  return std::unique_ptr<DiscreteMatrix>(DiscreteMatrix::CreateValueMaskMatrix(info));
}

#endif
