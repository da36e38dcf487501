/**
 * @file DiscreteMatrixColumnValueSource.cpp
 * @brief Result line = matrix column.
 */
#include "app/DiscreteMatrixColumnValueSource.h"

#include "storage/DiscreteMatrix.h"

// Each read goes to the matrix on demand with the two indices swapped, so the matrix and its
// layout must outlive this object, and later changes to the matrix show through.
DiscreteMatrixColumnValueSource::DiscreteMatrixColumnValueSource(const DiscreteMatrix* matrix,
                                                                 const DiscreteVectorStorageInfo* storageInfo)
    : matrix(matrix), storageInfo(storageInfo) {}

DiscreteMatrixColumnValueSource::~DiscreteMatrixColumnValueSource() = default;

int32_t DiscreteMatrixColumnValueSource::GetValue(int32_t line, int32_t position) const {
  return matrix->GetValue(position, line, storageInfo);
}
