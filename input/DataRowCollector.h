/**
 * @file DataRowCollector.h
 * @brief A DataValueSink that assembles whole rows and hands each to a callback.
 *
 * For consumers that store a row at a time (the level engine's data vectors): keeps one row of
 * m values and calls `onRow(row, values)` when it is complete.
 */
#ifndef INPUT_DATA_ROW_COLLECTOR_H
#define INPUT_DATA_ROW_COLLECTOR_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "input/DataValueSink.h"

class DataRowCollector : public DataValueSink {
 public:
  using RowCallback = std::function<void(int64_t row, const int32_t* values)>;

  DataRowCollector(int64_t numCols, RowCallback onRow) : rowValues(static_cast<size_t>(numCols)), onRow(std::move(onRow)) {}

  void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* values, int64_t count) override {
    std::copy(values, values + count, rowValues.begin() + firstColumn);
    if (firstColumn + count == static_cast<int64_t>(rowValues.size())) onRow(row, rowValues.data());
  }

 private:
  std::vector<int32_t> rowValues;  ///< the row being assembled, m values
  RowCallback onRow;               ///< called once per complete row
};

#endif
