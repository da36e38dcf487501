/**
 * @file ResultValueSource.h
 * @brief What a result file writer reads its values from: value `position` of line `line`.
 *
 * Each program adapts its own matrix form (packed matrices, integer arrays) to this interface,
 * so that one writer produces the result files of every program.
 */
#ifndef COMMON_RESULT_VALUE_SOURCE_H
#define COMMON_RESULT_VALUE_SOURCE_H

#include <cstdint>

class ResultValueSource {
 public:
  virtual ~ResultValueSource();
  /// Value at index `position` (0..k-1) of result line `line` (0..numLines-1).
  virtual int32_t GetValue(int32_t line, int32_t position) const = 0;
};

#endif
