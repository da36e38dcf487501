/**
 * @file HeldDataReader.h
 * @brief The part of a DataReader shared by the forms that must read their whole file before
 *        the shape is known (CSV, TSV, MatrixMarket): they hold the values, then hand them over.
 *
 * ReadShape is ReadAll followed by the shape it found; the values are held, so a sink may always
 * allocate n × m at once, and ReadValues is DeliverValues, which cannot fail.
 */
#ifndef INPUT_HELD_DATA_READER_H
#define INPUT_HELD_DATA_READER_H

#include <cstdint>

#include "input/DataReader.h"
#include "input/DataValueSink.h"

class HeldDataReader : public DataReader {
 public:
  bool ReadShape(int64_t* rows, int64_t* cols, int32_t* scaleValues) override {
    if (!ReadAll()) return false;
    *rows = numRows;
    *cols = numCols;
    *scaleValues = numScaleValues;
    return true;
  }
  bool ShapeFitsInInput() const override { return true; }
  bool ReadValues(DataValueSink* sink) override {
    DeliverValues(sink);
    return true;
  }

  /// Reads and checks the whole file, holding its values. False with the message set at the
  /// first fault.
  virtual bool ReadAll() = 0;
  /// Hands the held values to `sink` row by row.
  virtual void DeliverValues(DataValueSink* sink) const = 0;

  int64_t GetNumRows() const { return numRows; }
  int64_t GetNumCols() const { return numCols; }
  int32_t GetNumScaleValues() const { return numScaleValues; }

 protected:
  int64_t numRows = 0;         ///< n, known after ReadAll
  int64_t numCols = 0;         ///< m, known after ReadAll
  int32_t numScaleValues = 0;  ///< s, known after ReadAll
};

#endif
