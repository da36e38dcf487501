/**
 * @file DataValueSink.h
 * @brief Where the data readers deliver the values of a matrix, row by row.
 *
 * A reader hands over the n·m values in row-major order as pieces of one row each, every piece
 * following the previous one directly and never spanning two rows. A piece is either
 *  - a dense segment (AcceptRowSegment): row r, columns firstColumn .. firstColumn + count - 1,
 *    every value given, at most a few thousand of them; or
 *  - a sparse span (AcceptSparseRowSpan): row r, columns firstColumn .. endColumn - 1, of which
 *    only the listed cells (at most a few thousand, columns strictly ascending inside the span)
 *    are given and every other cell is 0. A span may be as wide as the row and list no cell.
 * So the reader needs no more than one fixed-size block of values. Every value is already
 * checked to lie in 0..s-1 (or is kMissingValue, below).
 *
 * Missing cells. A reader asked to recognise cells that were never observed (a missing-value
 * token, or MatrixMarket cells left unlisted) delivers such a cell as kMissingValue inside a dense
 * segment, or delivers a row span whose unlisted cells are missing through
 * AcceptObservedRowSpan. Without that request no reader ever delivers a missing cell, and every
 * sink sees exactly what it saw before.
 *
 * A sink that only handles dense segments need not override AcceptSparseRowSpan: the default
 * expands the span into dense segments of at most kDenseSegmentValues values, in order, so such a
 * sink sees the same values in the same order as from a dense reader (the segment boundaries may
 * differ). Sinks that store the matrix packed override it, so a sparse file costs them time in
 * its listed cells rather than in n·m.
 */
#ifndef INPUT_DATA_VALUE_SINK_H
#define INPUT_DATA_VALUE_SINK_H

#include <algorithm>
#include <cstdint>

class DataValueSink {
 public:
  virtual ~DataValueSink() = default;

  /// Values of row `row`, columns firstColumn .. firstColumn + count - 1 (count >= 1).
  virtual void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) = 0;

  /// Row `row`, columns firstColumn .. endColumn - 1 (firstColumn < endColumn): cell
  /// (row, columns[c]) holds values[c] for c < count, every other cell of the span is 0.
  /// columns ascend strictly within the span; a listed value may be 0.
  virtual void AcceptSparseRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns,
                                   const int32_t* values, int64_t count) {
    ExpandRowSpan(row, firstColumn, endColumn, columns, values, count, 0);
  }

  /// Row `row`, columns firstColumn .. endColumn - 1, of which only the listed cells were observed
  /// (as for AcceptSparseRowSpan); every other cell of the span is missing. The default expands
  /// the span into dense segments with kMissingValue for the unlisted cells.
  virtual void AcceptObservedRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns,
                                     const int32_t* values, int64_t count) {
    ExpandRowSpan(row, firstColumn, endColumn, columns, values, count, kMissingValue);
  }

  /// The value of a cell that was never observed, in a dense segment (see the file comment).
  static constexpr int32_t kMissingValue = -1;

  /// Values per dense segment of the default expansion: 1024 (4 KB on the stack).
  static constexpr int64_t kDenseSegmentValues = 1024;

 protected:
  /// Hands a span to AcceptRowSegment as dense segments of at most kDenseSegmentValues values,
  /// in order, with `unlistedValue` in every cell that is not listed.
  void ExpandRowSpan(int64_t row, int64_t firstColumn, int64_t endColumn, const int64_t* columns, const int32_t* values,
                     int64_t count, int32_t unlistedValue) {
    int32_t segment[kDenseSegmentValues];
    int64_t next = 0;  // first listed cell not yet placed
    for (int64_t column = firstColumn; column < endColumn; column += kDenseSegmentValues) {
      const int64_t segmentLength = std::min<int64_t>(kDenseSegmentValues, endColumn - column);
      std::fill(segment, segment + segmentLength, unlistedValue);
      for (; next < count && columns[next] < column + segmentLength; ++next) segment[columns[next] - column] = values[next];
      AcceptRowSegment(row, column, segment, segmentLength);
    }
  }
};

#endif
