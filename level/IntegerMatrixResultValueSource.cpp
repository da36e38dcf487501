/**
 * @file IntegerMatrixResultValueSource.cpp
 * @brief Result file values read from an integer matrix.
 */
#include "level/IntegerMatrixResultValueSource.h"

#include <cstring>

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

IntegerMatrixResultValueSource::IntegerMatrixResultValueSource(IntegerMatrix matrix, int32_t numCols)
    : matrix(matrix), numCols(numCols) {}

IntegerMatrixResultValueSource::~IntegerMatrixResultValueSource() = default;

int32_t IntegerMatrixResultValueSource::GetValue(int32_t line, int32_t position) const {
  return IntegerMatrixLayout::GetPointerToRow(matrix, line, numCols)[position];
}

void IntegerMatrixResultValueSource::GetLine(int32_t line, int32_t numValues, int32_t* values) const {
  // With k = 0 the matrix has no storage: memcpy needs valid pointers even for no bytes.
  if (numValues == 0) return;
  std::memcpy(values, IntegerMatrixLayout::GetPointerToRow(matrix, line, numCols), sizeof(int32_t) * static_cast<size_t>(numValues));
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
