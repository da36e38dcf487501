/**
 * @file DiscreteMatrixColumnValueSource.h
 * @brief Presents the columns of a k-row packed matrix as the lines of a result file.
 *
 * Both result files hold a factor matrix with the data dimension first: line i of the usage
 * file is column i of the transposed usage matrix (k × n), line j of the basis file is column j
 * of the basis matrix (k × m). Value `position` of line `line` is therefore the matrix entry
 * (position, line).
 */
#ifndef APP_DISCRETE_MATRIX_COLUMN_VALUE_SOURCE_H
#define APP_DISCRETE_MATRIX_COLUMN_VALUE_SOURCE_H

#include <cstdint>

#include "common/ResultValueSource.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;

class DiscreteMatrixColumnValueSource : public ResultValueSource {
 public:
  /// Neither pointer is owned; `storageInfo` is the layout the matrix was built with.
  DiscreteMatrixColumnValueSource(const DiscreteMatrix* matrix, const DiscreteVectorStorageInfo* storageInfo);
  ~DiscreteMatrixColumnValueSource() override;

  int32_t GetValue(int32_t line, int32_t position) const override;

 private:
  const DiscreteMatrix* matrix;                  ///< k rows; read only
  const DiscreteVectorStorageInfo* storageInfo;  ///< layout of the matrix rows
};

#endif
