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

/// Longest row label or column name.
constexpr int64_t kMaxNameBytes = 4096;

/// Largest value without given levels: s = value + 1 must fit a signed 32-bit integer.
constexpr int64_t kMaxValueWithoutLevels = 2147483646;

}  // namespace

DelimitedDataReader::DelimitedDataReader(InputByteSource* source, char separator, int32_t numLevels,
                                         const DataReadBounds& bounds)
    : source(source), separator(separator), numLevels(numLevels), bounds(bounds) {}

void DelimitedDataReader::SetLabelling(bool header, bool rowNames) {
  labels.hasColumnNames = header;
  labels.hasRowNames = rowNames;
}


__attribute__((noinline)) bool DelimitedDataReader::GrowValues() {
  // Names held so far take their share of the budget.
  const int64_t available = bounds.maxHeldBytes < 0 ? -1 : std::max<int64_t>(0, bounds.maxHeldBytes - heldNameBytes);
  if (DataReadBounds::Grow(&values, available)) return true;
  errorMessage = bounds.DescribeRefusal(source->GetFileName());
  return false;
}

bool DelimitedDataReader::Fail(int64_t line, const std::string& what) {
  errorMessage = "data file '" + source->GetFileName() + "', line " + std::to_string(line) + ": " + what;
  return false;
}

bool DelimitedDataReader::HoldName(std::string name, std::vector<std::string>* names) {
  heldNameBytes += static_cast<int64_t>(name.size() + sizeof(std::string));
  if (bounds.maxHeldBytes >= 0 &&
      heldNameBytes + static_cast<int64_t>(values.capacity() * sizeof(int32_t)) > bounds.maxHeldBytes) {
    errorMessage = bounds.DescribeRefusal(source->GetFileName());
    return false;
  }
  names->push_back(std::move(name));
  return true;
}

bool DelimitedDataReader::ReadName(TextLineScanner* scanner, int64_t line, const char* what, std::string* name) {
  name->clear();
  int character = scanner->Peek();
  const auto tooLong = [&] {
    return Fail(line, std::string("a ") + what + " longer than " + std::to_string(kMaxNameBytes) + " bytes, starting " +
                          TextLineScanner::Quote(*name));
  };
  if (character == '"') {
    // A quoted name: up to the closing quote, "" standing for one quote; it stays on its line.
    scanner->Advance();
    for (;;) {
      character = scanner->Peek();
      if (character == TextLineScanner::kReadError) return true;
      if (character == TextLineScanner::kEndOfData || character == '\n') {
        std::string opened(1, '"');
        opened.append(*name);
        return Fail(line, std::string("the quoted ") + what + " " + TextLineScanner::Quote(opened) +
                              " has no closing quote on its line");
      }
      scanner->Advance();
      if (character == '"') {
        if (scanner->Peek() != '"') return true;
        scanner->Advance();
      }
      name->push_back(static_cast<char>(character));
      if (static_cast<int64_t>(name->size()) > kMaxNameBytes) return tooLong();
    }
  }
  while (character >= 0 && character != '\n' && character != separator) {
    name->push_back(static_cast<char>(character));
    if (static_cast<int64_t>(name->size()) > kMaxNameBytes) return tooLong();
    scanner->Advance();
    character = scanner->Peek();
  }
  while (!name->empty() && scanner->IsBlank(static_cast<unsigned char>(name->back()))) name->pop_back();
  return true;
}

bool DelimitedDataReader::ReadHeaderLine(TextLineScanner* scanner, int64_t line) {
  std::string name;
  for (;;) {
    scanner->SkipBlanks();
    if (!ReadName(scanner, line, "column name", &name)) return false;
    if (scanner->Peek() == TextLineScanner::kReadError) return true;
    if (!HoldName(name, &labels.columnNames)) return false;
    const int character = scanner->SkipBlanks();
    if (character == separator) {
      scanner->Advance();
      continue;
    }
    if (character == '\n') scanner->Advance();
    if (character < 0 || character == '\n') {
      // With row labels the first name is that of the label column.
      if (labels.hasRowNames) {
        labels.cornerName = labels.columnNames.front();
        labels.columnNames.erase(labels.columnNames.begin());
      }
      return true;
    }
    return Fail(line, "expected " + SeparatorName() + " or the end of the line after the column name " +
                          TextLineScanner::Quote(name) + ", found " + TextLineScanner::Quote(std::string(1, static_cast<char>(character))));
  }
}

std::string DelimitedDataReader::SeparatorName() const { return separator == '\t' ? "a tab" : "','"; }

std::string DelimitedDataReader::DescribeValuePosition(int64_t row, int64_t column) const {
  std::string position = DescribeCell(row, column);
  // With a header the column's name tells the field apart from its number among the values.
  if (column < static_cast<int64_t>(labels.columnNames.size())) {
    position.push_back(' ');
    position.append(TextLineScanner::Quote(labels.columnNames[static_cast<size_t>(column)]));
  }
  return position;
}

DelimitedDataReader::ValueForm DelimitedDataReader::ParseValueForm(const std::string& field, int64_t* value) {
  // A decimal with a fraction of zeros only ("3.0", "3.", "-2.00"), as spreadsheets and data
  // frames write whole numbers once a column holds an empty cell.
  const size_t point = field.find('.');
  if (point != std::string::npos && point > 0 && field.find('.', point + 1) == std::string::npos) {
    const std::string whole = field.substr(0, point);
    const bool wholeHasDigits = whole.find_first_of("0123456789") != std::string::npos;
    const bool fractionIsDigits = field.find_first_not_of("0123456789", point + 1) == std::string::npos;
    if (wholeHasDigits && fractionIsDigits) {
      const TextLineScanner::FieldStatus status = TextLineScanner::ParseInteger(whole, value);
      if (status == TextLineScanner::FieldStatus::OutOfRange) return ValueForm::kOutOfRange;
      if (status == TextLineScanner::FieldStatus::Ok) {
        return field.find_first_not_of('0', point + 1) == std::string::npos ? ValueForm::kWhole : ValueForm::kFractional;
      }
    }
  }
  std::string lower = field;
  for (char& character : lower) character = static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character);
  if (lower == "true" || lower == "false") {
    *value = lower == "true" ? 1 : 0;
    return ValueForm::kTruthValue;
  }
  return ValueForm::kNone;
}

bool DelimitedDataReader::ReadAll() {
  InputBuffer window(source);
  TextLineScanner scanner(&window, separator);
  const std::string separatorName = SeparatorName();
  // Levels are values less the first level; on the fast path a level at or past this limit (a
  // negative one wraps past it) takes the general path, which names the fault.
  const uint64_t fastLevelLimit = static_cast<uint64_t>(numLevels > 0 ? numLevels : kMaxValueWithoutLevels + 1);
  int64_t largestLevel = 0;
  std::string field;
  bool headerPending = labels.hasColumnNames;
  int64_t headerLine = 0;
  for (;;) {
    int character = scanner.SkipBlanks();
    if (character == TextLineScanner::kReadError) break;
    if (character == TextLineScanner::kEndOfData) break;
    if (character == '\n') {  // a blank line
      scanner.Advance();
      continue;
    }
    const int64_t line = scanner.line;
    if (headerPending) {
      headerPending = false;
      headerLine = line;
      if (!ReadHeaderLine(&scanner, line)) return false;
      continue;
    }
    int64_t numValuesInRow = 0;
    bool rowHasValues = true;
    if (labels.hasRowNames) {
      if (!ReadName(&scanner, line, "row label", &field)) return false;
      if (scanner.Peek() == TextLineScanner::kReadError) break;
      if (!HoldName(field, &labels.rowNames)) return false;
      character = scanner.SkipBlanks();
      if (character == separator) {
        scanner.Advance();
      } else if (character == '\n' || character < 0) {
        rowHasValues = false;
      } else {
        return Fail(line, "expected " + separatorName + " or the end of the line after the row label " + TextLineScanner::Quote(field) +
                              ", found " + TextLineScanner::Quote(std::string(1, static_cast<char>(character))));
      }
    }
    while (rowHasValues) {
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
        const int64_t level = value - firstLevel;
        if (fast == digits || *fast != separator || static_cast<uint64_t>(level) >= fastLevelLimit) {
          fast = digits;
          break;
        }
        largestLevel = std::max(largestLevel, level);
        if (!Hold(level)) return false;
        ++numValuesInRow;
        ++fast;
      }
      window.cursor = fast;
      auto position = [&] { return DescribeValuePosition(numRows, numValuesInRow); };
      character = scanner.SkipBlanks();
      const bool fieldFits = scanner.NextField(&field);
      if (scanner.Peek() == TextLineScanner::kReadError) break;
      // A missing cell is held as kMissingValue and checked for what follows like any value.
      const bool fieldIsMissing = missingToken && fieldFits && field == *missingToken;
      int64_t level = DataValueSink::kMissingValue;
      if (!fieldIsMissing) {
        if (field.empty()) {
          return Fail(line, "expected an integer (data value at " + position() + "), found " +
                                (character == TextLineScanner::kEndOfData || character == '\n' ? std::string("the end of the line")
                                                                                                : "an empty field"));
        }
        int64_t value = 0;
        TextLineScanner::FieldStatus status =
            fieldFits ? TextLineScanner::ParseInteger(field, &value) : TextLineScanner::FieldStatus::NotAnInteger;
        if (status == TextLineScanner::FieldStatus::NotAnInteger && fieldFits) {
          switch (ParseValueForm(field, &value)) {
            case ValueForm::kWhole: status = TextLineScanner::FieldStatus::Ok; break;
            case ValueForm::kTruthValue:
              status = TextLineScanner::FieldStatus::Ok;
              if (firstTruthValue.line == 0) firstTruthValue = {line, position(), field, value};
              break;
            case ValueForm::kFractional:
              return Fail(line, TextLineScanner::Quote(field) + " is not a whole number (data value at " + position() + ")");
            case ValueForm::kOutOfRange: status = TextLineScanner::FieldStatus::OutOfRange; break;
            case ValueForm::kNone: break;
          }
        }
        if (status == TextLineScanner::FieldStatus::OutOfRange || (status == TextLineScanner::FieldStatus::Ok && (value < INT32_MIN || value > INT32_MAX))) {
          return Fail(line, TextLineScanner::Quote(field) + " does not fit a 32-bit integer (data value at " + position() + ")");
        }
        if (status != TextLineScanner::FieldStatus::Ok) {
          return Fail(line, "expected an integer (data value at " + position() + "), found " + TextLineScanner::Quote(field));
        }
        level = value - firstLevel;
        const std::string valueText = "value " + std::to_string(value) + " at " + position();
        if (numLevels > 0 && (level < 0 || level >= numLevels)) {
          return Fail(line, valueText + " is outside " + std::to_string(firstLevel) + ".." +
                                std::to_string(static_cast<int64_t>(firstLevel) + numLevels - 1));
        }
        if (level < 0) {
          return Fail(line, valueText + (firstLevel == 0 ? std::string(" is negative")
                                                         : " is below the first level " + std::to_string(firstLevel)));
        }
        if (level > kMaxValueWithoutLevels) {
          return Fail(line, valueText + " is too large for s = value" + (firstLevel == 0 ? "" : " - first level") + " + 1");
        }
        largestLevel = std::max(largestLevel, level);
      }
      if (!Hold(level)) return false;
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
      if (!CheckHeaderAgainstFirstRow(headerLine)) return false;
    } else if (numValuesInRow != numCols) {
      return Fail(line, "row " + std::to_string(numRows + 1) + " has " + std::to_string(numValuesInRow) +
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
    errorMessage = "data file '" + source->GetFileName() + "' holds no rows" + (headerLine != 0 ? " below its header line" : "");
    return false;
  }
  numScaleValues = numLevels > 0 ? numLevels : static_cast<int32_t>(std::max<int64_t>(largestLevel + 1, 2));
  // true and false are the two levels of a Boolean table; on a longer scale they mean nothing.
  if (firstTruthValue.line != 0 && numScaleValues != 2) {
    return Fail(firstTruthValue.line, TextLineScanner::Quote(firstTruthValue.field) + " at " + firstTruthValue.position +
                                          " reads as " + std::to_string(firstTruthValue.value) +
                                          " only on a scale of two values, but the file has s = " + std::to_string(numScaleValues));
  }
  return true;
}

bool DelimitedDataReader::CheckHeaderAgainstFirstRow(int64_t headerLine) {
  if (!labels.hasColumnNames) return true;
  if (static_cast<int64_t>(labels.columnNames.size()) != numCols) {
    const size_t numNames = labels.columnNames.size() + (labels.hasRowNames ? 1 : 0);
    return Fail(headerLine, "the header names " + std::to_string(numNames) + " columns, but the first row has " +
                                std::to_string(numCols) + " values" + (labels.hasRowNames ? " after its label" : ""));
  }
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
