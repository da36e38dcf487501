/**
 * @file IntegerMatrixResultValueSource.h
 * @brief Lets the shared result file writer read a level result matrix (n × k or m × k).
 */
#ifndef LEVEL_INTEGER_MATRIX_RESULT_VALUE_SOURCE_H
#define LEVEL_INTEGER_MATRIX_RESULT_VALUE_SOURCE_H

#include <cstdint>

#include "level/IntegerMatrixLayout.h"
#include "output/ResultValueSource.h"
#include "platform/BuildConfiguration.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

class IntegerMatrixResultValueSource : public ResultValueSource {
 public:
  /// Result line `line` is row `line` of `matrix`, which has numCols entries per row; not owned.
  IntegerMatrixResultValueSource(IntegerMatrix matrix, int32_t numCols);
  ~IntegerMatrixResultValueSource() override;
  int32_t GetValue(int32_t line, int32_t position) const override;
  /// Row `line` copied in one go.
  void GetLine(int32_t line, int32_t numValues, int32_t* values) const override;

 private:
  IntegerMatrix matrix;  ///< not owned
  int32_t numCols;       ///< entries per row (k)
};

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level

#endif
