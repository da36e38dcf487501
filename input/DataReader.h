/**
 * @file DataReader.h
 * @brief The reader of one data file form: its shape, then its values into a sink.
 *
 * One implementation per form: TextDataReader (n, m, s, then the values), DelimitedDataReader
 * (CSV and TSV), MatrixMarketDataReader (sparse coordinate files). Programs do not pick one
 * themselves: DataMatrixInput chooses the form, opens the file and drives the reader.
 *
 * The order of calls is fixed: ReadShape once, then ReadValues once. Every failure leaves one
 * message (GetErrorMessage, naming the file, without a program-name prefix). Every position in a
 * message counts from 1: lines, rows, columns and MatrixMarket's own indices.
 */
#ifndef INPUT_DATA_READER_H
#define INPUT_DATA_READER_H

#include <cstdint>
#include <string>

#include "input/DataLabels.h"
#include "input/DataValueSink.h"

class DataReader {
 public:
  virtual ~DataReader() = default;

  /// n, m and s: from the header (text) or from the whole file (CSV, TSV, MatrixMarket, whose
  /// values are then held). n and m always fit a signed 32-bit integer (every form refuses more);
  /// their other ranges are left to InputLimitChecker.
  virtual bool ReadShape(int64_t* numRows, int64_t* numCols, int32_t* numScaleValues) = 0;

  /// True when a sink may allocate n × m at once: the values are held already, or the file is a
  /// regular uncompressed text file with room for them. After ReadShape.
  virtual bool ShapeFitsInInput() const = 0;

  /// Hands every value to `sink` in row-major pieces (DataValueSink.h). False with the message
  /// set at the first fault; the sink then holds only values before it (none for a regular text
  /// file too short for its header).
  virtual bool ReadValues(DataValueSink* sink) = 0;

  /// Bytes the reader holds until it is destroyed, and of one held value (0 when it holds none,
  /// as the streaming text reader). After ReadShape.
  virtual int64_t GetHeldBytes() const = 0;
  virtual int64_t GetHeldBytesPerValue() const = 0;

  /// The names of the rows and columns, when the form and the options give them; null otherwise.
  /// After ReadShape.
  virtual const DataLabels* GetLabels() const { return nullptr; }

  /// The message of the last failure.
  virtual const std::string& GetErrorMessage() const = 0;

  /// "row R, column C" for the cell at 0-based (row, column): messages count rows and columns
  /// from 1, as a person does, in every form.
  static std::string DescribeCell(int64_t row, int64_t column) {
    return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1);
  }
};

#endif
