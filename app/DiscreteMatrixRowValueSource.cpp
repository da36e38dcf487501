/**
 * @file DiscreteMatrixRowValueSource.cpp
 * @brief Result line = matrix row.
 */
#include "app/DiscreteMatrixRowValueSource.h"

#include "storage/DiscreteMatrix.h"

DiscreteMatrixRowValueSource::DiscreteMatrixRowValueSource(const DiscreteMatrix* matrix,
                                                           const DiscreteVectorStorageInfo* storageInfo)
    : matrix(matrix), storageInfo(storageInfo) {}

DiscreteMatrixRowValueSource::~DiscreteMatrixRowValueSource() = default;

int32_t DiscreteMatrixRowValueSource::GetValue(int32_t line, int32_t position) const {
  return matrix->GetValue(line, position, storageInfo);
}

void DiscreteMatrixRowValueSource::GetLine(int32_t line, int32_t numValues, int32_t* values) const {
  // The matrix's own accessor, not the virtual GetValue, once per element of the one row.
  for (int32_t position = 0; position < numValues; ++position) values[position] = matrix->GetValue(line, position, storageInfo);
}
