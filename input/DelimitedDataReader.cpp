/**
 * @file DelimitedDataReader.cpp
 * @brief Row-by-row scanning of a delimited file and its messages.
 */
#include "input/DelimitedDataReader.h"

#include <algorithm>

#include "input/InputBuffer.h"
#include "input/TextLineScanner.h"

namespace {

/// Values per segment handed to a sink (as in the text reader).
constexpr int64_t kValuesPerSegment = 4096;

/// Bytes the fast path leaves at the window's end for the general path.
constexpr int64_t kFastPathMarginBytes = 32;

/// Digits of a field on the fast path (nine always fit, and stay below kMaxValueWithoutLevels).
constexpr int64_t kMaxFastPathDigits = 9;

/// Most rows (and values per row) a file may hold: n and m are signed 32-bit counts, as in the
/// text format's header.
constexpr int64_t kMaxRows = 2147483647;

/// Largest value without given levels: s = value + 1 must fit a signed 32-bit integer.
constexpr int64_t kMaxValueWithoutLevels = 2147483646;

}  // namespace

DelimitedDataReader::DelimitedDataReader(InputByteSource* source, char separator, int32_t numLevels,
                                         const DataReadBounds& bounds)
    : source(source), separator(separator), numLevels(numLevels), bounds(bounds) {}


__attribute__((noinline)) bool DelimitedDataReader::GrowValues() {
  if (DataReadBounds::Grow(&values, bounds.maxHeldBytes)) return true;
  errorMessage = bounds.DescribeRefusal(source->GetFileName());
  return false;
}

bool DelimitedDataReader::Fail(int64_t line, const std::string& what) {
  errorMessage = "data file '" + source->GetFileName() + "', line " + std::to_string(line) + ": " + what;
  return false;
}

bool DelimitedDataReader::ReadAll() {
  InputBuffer window(source);
  TextLineScanner scanner(&window, separator);
  const std::string separatorName = separator == '\t' ? "a tab" : "','";
  int64_t largestValue = 0;
  std::string field;
  for (;;) {
    int character = scanner.SkipBlanks();
    if (character == TextLineScanner::kReadError) break;
    if (character == TextLineScanner::kEndOfData) break;
    if (character == '\n') {  // a blank line
      scanner.Advance();
      continue;
    }
    const int64_t line = scanner.line;
    int64_t numValuesInRow = 0;
    for (;;) {
      // Fields of plain digits followed directly by the separator, well inside the window, go
      // straight into the values (the window's NUL sentinel stops the digit loop); anything else,
      // and the last field of each line, takes the general path below.
      const char* fast = window.cursor;
      while (window.end - fast > kFastPathMarginBytes) {
        const char* digits = fast;
        int64_t value = 0;
        while (static_cast<unsigned char>(*fast - '0') < 10 && fast - digits < kMaxFastPathDigits) {
          value = value * 10 + (*fast - '0');
          ++fast;
        }
        if (fast == digits || *fast != separator || (numLevels > 0 && value >= numLevels)) {
          fast = digits;
          break;
        }
        largestValue = std::max(largestValue, value);
        if (!Hold(value)) return false;
        ++numValuesInRow;
        ++fast;
      }
      window.cursor = fast;
      auto position = [&] { return "row " + std::to_string(numRows) + ", column " + std::to_string(numValuesInRow); };
      character = scanner.SkipBlanks();
      const bool fieldFits = scanner.NextField(&field);
      if (scanner.Peek() == TextLineScanner::kReadError) break;
      // A missing cell is held as kMissingValue and checked for what follows like any value.
      const bool fieldIsMissing = missingToken && fieldFits && field == *missingToken;
      int64_t value = DataValueSink::kMissingValue;
      if (!fieldIsMissing) {
        if (field.empty()) {
          return Fail(line, "expected an integer (data value at " + position() + "), found " +
                                (character == TextLineScanner::kEndOfData || character == '\n' ? std::string("the end of the line")
                                                                                                : "an empty field"));
        }
        value = 0;
        const TextLineScanner::FieldStatus status =
            fieldFits ? TextLineScanner::ParseInteger(field, &value) : TextLineScanner::FieldStatus::NotAnInteger;
        if (status == TextLineScanner::FieldStatus::OutOfRange || (status == TextLineScanner::FieldStatus::Ok && (value < INT32_MIN || value > INT32_MAX))) {
          return Fail(line, TextLineScanner::Quote(field) + " does not fit a 32-bit integer (data value at " + position() + ")");
        }
        if (status != TextLineScanner::FieldStatus::Ok) {
          return Fail(line, "expected an integer (data value at " + position() + "), found " + TextLineScanner::Quote(field));
        }
        if (numLevels > 0 && (value < 0 || value >= numLevels)) {
          return Fail(line, "value " + std::to_string(value) + " at " + position() + " is outside 0.." + std::to_string(numLevels - 1));
        }
        if (value < 0) return Fail(line, "value " + std::to_string(value) + " at " + position() + " is negative");
        if (value > kMaxValueWithoutLevels) {
          return Fail(line, "value " + std::to_string(value) + " at " + position() + " is too large for s = value + 1");
        }
        largestValue = std::max(largestValue, value);
      }
      if (!Hold(value)) return false;
      ++numValuesInRow;
      character = scanner.SkipBlanks();
      if (character == separator) {
        scanner.Advance();
        continue;
      }
      if (character == '\n' || character == TextLineScanner::kEndOfData || character == TextLineScanner::kReadError) break;
      field.clear();
      field.push_back(static_cast<char>(character));
      --numValuesInRow;  // the message names the value just read
      return Fail(line, "expected " + separatorName + " or the end of the line after the value at " + position() + ", found " +
                            TextLineScanner::Quote(field));
    }
    if (scanner.Peek() == TextLineScanner::kReadError) break;
    if (numRows == 0) {
      numCols = numValuesInRow;
    } else if (numValuesInRow != numCols) {
      return Fail(line, "row " + std::to_string(numRows) + " has " + std::to_string(numValuesInRow) +
                            " values, but the first row has " + std::to_string(numCols));
    }
    if (numRows == kMaxRows) return Fail(line, "more than " + std::to_string(kMaxRows) + " rows");
    ++numRows;
    if (scanner.Peek() == '\n') scanner.Advance();
  }
  if (scanner.Peek() == TextLineScanner::kReadError) {
    errorMessage = source->GetErrorMessage();
    return false;
  }
  if (numRows == 0) {
    errorMessage = "data file '" + source->GetFileName() + "' holds no rows";
    return false;
  }
  numScaleValues = numLevels > 0 ? numLevels : static_cast<int32_t>(std::max<int64_t>(largestValue + 1, 2));
  return true;
}

void DelimitedDataReader::DeliverValues(DataValueSink* sink) const {
  for (int64_t row = 0; row < numRows; ++row) {
    for (int64_t column = 0; column < numCols; column += kValuesPerSegment) {
      const int64_t count = std::min(kValuesPerSegment, numCols - column);
      sink->AcceptRowSegment(row, column, values.data() + row * numCols + column, count);
    }
  }
}
