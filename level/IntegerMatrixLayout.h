/**
 * @file IntegerMatrixLayout.h
 * @brief The integer matrices of the level program (data, its transpose, the two results).
 *
 * Serial configuration: an array of row arrays, `int**`, entry (i, j) at matrix[i][j].
 * Parallel configuration: one array in row-major order, `int*`, entry (i, j) of an r × c matrix
 * at matrix[i·c + j]. Every user goes through GetPointerToRow, so the engine's loops are written
 * once for both forms. Row-major indices fit 32 bits because the front end limits n·m, n·k and
 * m·k before any matrix is made; the offset is still computed in 64 bits.
 */
#ifndef LEVEL_INTEGER_MATRIX_LAYOUT_H
#define LEVEL_INTEGER_MATRIX_LAYOUT_H

#include <cstdint>

#include "platform/BuildConfiguration.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

#if defined(_OPENMP)
using IntegerMatrix = int*;
#else
using IntegerMatrix = int**;
#endif

class IntegerMatrixLayout {
 public:
  virtual ~IntegerMatrixLayout();

  /// A numRows × numCols matrix, every entry 0.
  static IntegerMatrix Allocate(int32_t numRows, int32_t numCols);
  /// Frees a matrix made by Allocate with the same numRows.
  static void Free(IntegerMatrix matrix, int32_t numRows);
  /// Copies every entry of `source` into `destination`, both numRows × numCols.
  static void Copy(IntegerMatrix source, IntegerMatrix destination, int32_t numRows, int32_t numCols);

  /// The numCols entries of row `row`.
  static int* GetPointerToRow(IntegerMatrix matrix, int32_t row, int32_t numCols) {
#if defined(_OPENMP)
    return matrix + static_cast<int64_t>(row) * numCols;
#else
    static_cast<void>(numCols);
    return matrix[row];
#endif
  }
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
