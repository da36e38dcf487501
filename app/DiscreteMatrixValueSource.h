/**
 * @file DiscreteMatrixValueSource.h
 * @brief Presents a packed matrix as the lines of a result file, line = column or line = row.
 *
 * Both result files hold a factor matrix with the data dimension first: line i of the usage
 * file is column i of the transposed usage matrix (k × n), line j of the basis file is column j
 * of the basis matrix (k × m); value `position` of line `line` is then the matrix entry
 * (position, line) (Lines::kColumns). The report reads the data values from the n × m data
 * matrix with line i = row i (Lines::kRows), row after row through consecutive words.
 */
#ifndef APP_DISCRETE_MATRIX_VALUE_SOURCE_H
#define APP_DISCRETE_MATRIX_VALUE_SOURCE_H

#include <cstdint>

#include "output/ResultValueSource.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;

class DiscreteMatrixValueSource : public ResultValueSource {
 public:
  /// What a line of the source is in the matrix.
  enum class Lines { kColumns, kRows };

  /// Neither pointer is owned; `storageInfo` is the layout the matrix was built with.
  DiscreteMatrixValueSource(const DiscreteMatrix* matrix, const DiscreteVectorStorageInfo* storageInfo, Lines lines);
  ~DiscreteMatrixValueSource() override;

  int32_t GetValue(int32_t line, int32_t position) const override;

 private:
  const DiscreteMatrix* matrix;                  ///< read only
  const DiscreteVectorStorageInfo* storageInfo;  ///< layout of the matrix rows
  Lines lines;                                   ///< columns (result files) or rows (data)
};

#endif
