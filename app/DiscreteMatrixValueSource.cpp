/**
 * @file DiscreteMatrixValueSource.cpp
 * @brief Result line = matrix column or matrix row.
 */
#include "app/DiscreteMatrixValueSource.h"

#include "storage/DiscreteMatrix.h"

// Keeps two borrowed pointers and the chosen orientation, which decides at each read whether the
// line or the position serves as row index: with kColumns, GetValue(5, 2) reads row 2, column 5.
DiscreteMatrixValueSource::DiscreteMatrixValueSource(const DiscreteMatrix* matrix, const DiscreteVectorStorageInfo* storageInfo,
                                                     Lines lines)
    : matrix(matrix), storageInfo(storageInfo), lines(lines) {}

DiscreteMatrixValueSource::~DiscreteMatrixValueSource() = default;

int32_t DiscreteMatrixValueSource::GetValue(int32_t line, int32_t position) const {
  return lines == Lines::kColumns ? matrix->GetValue(position, line, storageInfo) : matrix->GetValue(line, position, storageInfo);
}
