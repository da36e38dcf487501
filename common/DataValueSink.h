/**
 * @file DataValueSink.h
 * @brief Where the data readers deliver the values of a matrix, row by row.
 *
 * A reader hands over the n·m values in row-major order as segments of one row each (row r,
 * columns firstColumn .. firstColumn + count - 1), every segment following the previous one
 * directly; a segment never spans two rows and is at most a few thousand values long, so the
 * reader needs no more than one fixed-size block of values. Every value is already checked to
 * lie in 0..s-1.
 */
#ifndef COMMON_DATA_VALUE_SINK_H
#define COMMON_DATA_VALUE_SINK_H

#include <cstdint>

class DataValueSink {
 public:
  virtual ~DataValueSink() = default;
  /// Values of row `row`, columns firstColumn .. firstColumn + count - 1 (count >= 1).
  virtual void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) = 0;
};

#endif
