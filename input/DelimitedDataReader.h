/**
 * @file DelimitedDataReader.h
 * @brief Reads a CSV or TSV data file: one matrix row per line, no header.
 *
 * Each non-blank line holds one row: integers separated by the separator (',' or a tab), blanks
 * (' ', '\r', and tabs in CSV) allowed around them; blank lines are skipped. n is the number of
 * rows, m the number of values in the first row; every further row must have m values. s is the
 * given number of levels (values must lie in 0..s-1) or, without it, the largest value + 1 (at
 * least 2; values must not be negative).
 *
 * The number of rows is only known at the end, so ReadAll reads the whole file and keeps the
 * values (4 bytes each) while the text passes through a fixed-size window, within the bounds'
 * byte budget (DataReadBounds); DeliverValues then hands them to a sink. Failures name the file and the line (rows and columns count from 0, as
 * in the text format's messages).
 */
#ifndef INPUT_DELIMITED_DATA_READER_H
#define INPUT_DELIMITED_DATA_READER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/DataReadBounds.h"
#include "input/HeldDataReader.h"
#include "input/DataValueSink.h"
#include "input/InputByteSource.h"

class DelimitedDataReader : public HeldDataReader {
 public:
  /// Reads the opened `source` (not owned), fields split at `separator`; numLevels 0 = from the
  /// data.
  DelimitedDataReader(InputByteSource* source, char separator, int32_t numLevels, const DataReadBounds& bounds = {});

  /// Reads and checks every row. False with the message set at the first fault.
  bool ReadAll() override;

  /// Hands the values to `sink` row by row, in segments of at most one row.
  void DeliverValues(DataValueSink* sink) const override;
  /// A field equal to `token` (after blanks are trimmed; "" for an empty field) is a missing
  /// cell, delivered as DataValueSink::kMissingValue. Before ReadShape.
  void SetMissingToken(const std::string& token) { missingToken = token; }

  /// Bytes of the values held (4 each), and of one value.
  int64_t GetHeldBytes() const override { return static_cast<int64_t>(values.size() * sizeof(int32_t)); }
  int64_t GetHeldBytesPerValue() const override { return kBytesPerHeldValue; }
  static constexpr int64_t kBytesPerHeldValue = sizeof(int32_t);

  const std::string& GetErrorMessage() const override { return errorMessage; }

 private:
  bool Fail(int64_t line, const std::string& what);
  /// Appends a checked value, growing the held values within the budget; false (message set)
  /// when the budget has no room for it.
  bool Hold(int64_t value) {
    if (values.size() == values.capacity() && !GrowValues()) return false;
    values.push_back(static_cast<int32_t>(value));
    return true;
  }
  /// Grows the full values within the budget; false with the refusal set when it has no room.
  bool GrowValues();

  InputByteSource* source;   ///< the opened file; not owned
  char separator;            ///< ',' or '\t'
  int32_t numLevels;         ///< given s, 0 when taken from the data
  std::optional<std::string> missingToken;  ///< a field read as a missing cell, none when not given
  DataReadBounds bounds;     ///< the budget of the held values
  std::vector<int32_t> values;  ///< the n·m values, row after row
  std::string errorMessage;  ///< text of the last failure
};

#endif
