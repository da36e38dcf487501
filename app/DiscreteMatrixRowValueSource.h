/**
 * @file DiscreteMatrixRowValueSource.h
 * @brief Presents the rows of a packed matrix as the lines of a value source.
 *
 * Line i is row i of the matrix, value `position` its element `position`. The data values of a
 * report are read this way from the n × m data matrix, row after row through consecutive words,
 * instead of one element from each of m rows of the transpose per value.
 */
#ifndef APP_DISCRETE_MATRIX_ROW_VALUE_SOURCE_H
#define APP_DISCRETE_MATRIX_ROW_VALUE_SOURCE_H

#include <cstdint>

#include "common/ResultValueSource.h"

class DiscreteMatrix;
class DiscreteVectorStorageInfo;

class DiscreteMatrixRowValueSource : public ResultValueSource {
 public:
  /// Neither pointer is owned; `storageInfo` is the layout the matrix was built with.
  DiscreteMatrixRowValueSource(const DiscreteMatrix* matrix, const DiscreteVectorStorageInfo* storageInfo);
  ~DiscreteMatrixRowValueSource() override;

  int32_t GetValue(int32_t line, int32_t position) const override;
  void GetLine(int32_t line, int32_t numValues, int32_t* values) const override;

 private:
  const DiscreteMatrix* matrix;                  ///< read only
  const DiscreteVectorStorageInfo* storageInfo;  ///< layout of the matrix rows
};

#endif
