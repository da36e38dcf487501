/**
 * @file ResultValueSource.h
 * @brief What a result file writer reads its values from: value `position` of line `line`.
 *
 * Each program adapts its own matrix form (packed matrices, integer arrays) to this interface,
 * so that one writer produces the result files of every program. The writer asks for a whole
 * line at a time (GetLine); a source that can produce a line faster than value by value
 * overrides it, the others inherit the loop over GetValue.
 */
#ifndef OUTPUT_RESULT_VALUE_SOURCE_H
#define OUTPUT_RESULT_VALUE_SOURCE_H

#include <cstdint>

class ResultValueSource {
 public:
  virtual ~ResultValueSource();
  /// Value at index `position` (0..k-1) of result line `line` (0..numLines-1).
  virtual int32_t GetValue(int32_t line, int32_t position) const = 0;
  /// Values 0..numValues-1 of line `line` into values[0..numValues-1]; the same as GetValue
  /// for each position.
  virtual void GetLine(int32_t line, int32_t numValues, int32_t* values) const;
};

#endif
