/**
 * @file IntegerMatrixLayout.cpp
 * @brief Allocation, release and copy of the integer matrices of either configuration.
 */
#include "level/IntegerMatrixLayout.h"

#include <cstring>

namespace level {
// Creates, releases and copies integer matrices in a storage form fixed by whether OpenMP is
// compiled in: one contiguous block, or an array of separately allocated rows.
inline namespace FACTORIZER_CONFIGURATION {

IntegerMatrixLayout::~IntegerMatrixLayout() = default;

IntegerMatrix IntegerMatrixLayout::Allocate(int32_t numRows, int32_t numCols) {
#if defined(_OPENMP)
  // The element count is taken in 64 bits, and the trailing parentheses zero every entry.
  return new int[static_cast<int64_t>(numRows) * numCols]();
#else
  int** matrix = new int*[numRows]();
  for (int32_t i = 0; i < numRows; ++i) matrix[i] = new int[numCols]();
  return matrix;
#endif
}

void IntegerMatrixLayout::Free(IntegerMatrix matrix, int32_t numRows) {
#if defined(_OPENMP)
  static_cast<void>(numRows);
  delete[] matrix;
#else
  // delete[] accepts null, but the row loop below would read through it.
  if (matrix == nullptr) return;
  for (int32_t i = 0; i < numRows; ++i) delete[] matrix[i];
  delete[] matrix;
#endif
}

void IntegerMatrixLayout::Copy(IntegerMatrix source, IntegerMatrix destination, int32_t numRows, int32_t numCols) {
#if defined(_OPENMP)
  std::memcpy(destination, source, sizeof(int) * static_cast<size_t>(static_cast<int64_t>(numRows) * numCols));
#else
  // Rows are separate allocations, so one memcpy cannot span them.
  for (int32_t i = 0; i < numRows; ++i) std::memcpy(destination[i], source[i], sizeof(int) * static_cast<size_t>(numCols));
#endif
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
