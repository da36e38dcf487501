/**
 * @file DelimitedDataReader.h
 * @brief Reads a CSV or TSV data file: one matrix row per line, optionally a header line and row labels.
 *
 * Each non-blank line holds one row: integers separated by the separator (',' or a tab), blanks
 * (' ', '\r', and tabs in CSV) allowed around them; blank lines are skipped. n is the number of
 * rows, m the number of values in the first row; every further row must have m values. s is the
 * given number of levels (values must lie in 0..s-1) or, without it, the largest value + 1 (at
 * least 2; values must not be negative).
 *
 * The number of rows is only known at the end, so ReadAll reads the whole file and keeps the
 * values (4 bytes each) while the text passes through a fixed-size window, within the bounds'
 * byte budget (DataReadBounds); DeliverValues then hands them to a sink. Failures name the file
 * and the line; positions count rows and columns from 1, and name the column when a header does.
 *
 * Fields as data tools write them: besides integers, a decimal whose fraction is zeros ("3.0")
 * is its whole number (a nonzero fraction is refused), and true/false (any case) are 1 and 0,
 * allowed only when s comes out as 2. With a first level V (--first-level) the values V..V+s-1
 * are held as the levels 0..s-1. Labels (SetLabelling): a header line of column names (the
 * first non-blank line) and a row label as the first field of each row; a name may be quoted
 * ("a, b", "" for a quote) and is at most 4096 bytes; names are held within the byte budget
 * and given by GetLabels.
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

class TextLineScanner;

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

  /// The first non-blank line names the columns (`header`); the first field of every row is its
  /// label (`rowNames`). Before ReadShape.
  void SetLabelling(bool header, bool rowNames);
  /// The file's values firstLevel..firstLevel+s-1 are the levels 0..s-1. Before ReadShape.
  void SetFirstLevel(int32_t level) { firstLevel = level; }
  /// The names read, when SetLabelling asked for any.
  const DataLabels* GetLabels() const override {
    return labels.hasColumnNames || labels.hasRowNames ? &labels : nullptr;
  }

  /// Bytes of the values held (4 each) and of the names, and of one value.
  int64_t GetHeldBytes() const override { return static_cast<int64_t>(values.size() * sizeof(int32_t)) + heldNameBytes; }
  int64_t GetHeldBytesPerValue() const override { return kBytesPerHeldValue; }
  static constexpr int64_t kBytesPerHeldValue = sizeof(int32_t);

  const std::string& GetErrorMessage() const override { return errorMessage; }

 private:
  /// How a field that is not an integer may still stand for one.
  enum class ValueForm { kNone, kWhole, kFractional, kTruthValue, kOutOfRange };
  /// The first true or false read, for the check that s is 2.
  struct TruthValueSeen {
    int64_t line = 0;       ///< 0 while none was read
    std::string position;   ///< its cell, as messages name it
    std::string field;      ///< as written
    int64_t value = 0;      ///< 1 or 0
  };

  bool Fail(int64_t line, const std::string& what);
  /// "3.0" (kWhole, *value 3), "3.5" (kFractional), "TRUE"/"false" (kTruthValue, 1/0).
  static ValueForm ParseValueForm(const std::string& field, int64_t* value);
  std::string SeparatorName() const;
  /// DescribeCell, with the column's name from the header when there is one.
  std::string DescribeValuePosition(int64_t row, int64_t column) const;
  /// One name at the cursor, quoted or not (trailing blanks dropped), up to a separator or the
  /// line's end; false with the message when it is unterminated or too long.
  bool ReadName(TextLineScanner* scanner, int64_t line, const char* what, std::string* name);
  /// The header line's names into labels.columnNames (the first one, with row labels, into
  /// cornerName), the line end included.
  bool ReadHeaderLine(TextLineScanner* scanner, int64_t line);
  /// The header must name as many columns as the first row has values.
  bool CheckHeaderAgainstFirstRow(int64_t headerLine);
  /// Appends a name, within the byte budget; false with the refusal when it has no room.
  bool HoldName(std::string name, std::vector<std::string>* names);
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
  std::vector<int32_t> values;  ///< the n·m levels, row after row
  int64_t firstLevel = 0;       ///< the value of level 0
  DataLabels labels;            ///< the names read, and which were asked for
  int64_t heldNameBytes = 0;    ///< bytes the names take (their text and their strings)
  TruthValueSeen firstTruthValue;  ///< the first true or false field
  std::string errorMessage;  ///< text of the last failure
};

#endif
