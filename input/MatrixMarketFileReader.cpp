/**
 * @file MatrixMarketFileReader.cpp
 * @brief Header, size line and entry lines of a MatrixMarket coordinate file; duplicate check.
 */
#include "input/MatrixMarketFileReader.h"

#include <algorithm>
#include <cctype>

#include "input/InputBuffer.h"
#include "input/TextLineScanner.h"

namespace {

/// Values per dense segment, and listed cells per sparse span, handed to a sink (as in the text
/// reader).
constexpr int64_t kValuesPerSegment = 4096;

/// Largest value without given levels: s = value + 1 must fit a signed 32-bit integer.
constexpr int64_t kMaxValueWithoutLevels = 2147483646;

/// Most entries a file may list: an entry's position in file order is kept in 32 bits (so an
/// entry takes 16 bytes); 2^32 - 1 entries take 64 GB, more than the largest machines have.
constexpr int64_t kMaxEntries = 4294967295;

/// Largest ROWS or COLUMNS: a signed 32-bit count, as the text format's header.
constexpr int64_t kMaxDimension = 2147483647;

/// Entries reserved up front at most for a source of unknown size, whatever the size line says;
/// beyond, the vector grows as entry lines arrive, so a size line cannot make the reader
/// allocate more than the input holds.
constexpr int64_t kMaxEntriesReservedUpFront = 1 << 16;

/// Bytes the plain-entry path leaves at the window's end for the general line reader: three
/// fields of up to 18 digits with their blanks fit in it.
constexpr int64_t kFastPathMarginBytes = 80;

/// Digits of a field on the plain-entry path; longer fields take the general path (no overflow).
constexpr int64_t kMaxFastPathDigits = 18;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

MatrixMarketFileReader::MatrixMarketFileReader(InputByteSource* source, int32_t numLevels)
    : source(source), numLevels(numLevels), isPattern(false), numRows(0), numCols(0), numScaleValues(0) {}

bool MatrixMarketFileReader::Fail(int64_t line, const std::string& what) {
  errorMessage = "data file '" + source->GetFileName() + "', line " + std::to_string(line) + ": " + what;
  return false;
}

bool MatrixMarketFileReader::ReadHeaderLine(TextLineScanner* scanner) {
  static const char* const kExpected =
      "not a supported MatrixMarket header (expected '%%MatrixMarket matrix coordinate integer general' or "
      "'%%MatrixMarket matrix coordinate pattern general')";
  std::vector<std::string> words;
  std::string field;
  for (;;) {
    const int character = scanner->SkipBlanks();
    if (character < 0 || character == '\n') break;
    scanner->NextField(&field);
    words.push_back(Lower(field));
    if (words.size() > 5) break;
  }
  if (words.size() != 5 || words[0] != "%%matrixmarket" || words[1] != "matrix" || words[2] != "coordinate" ||
      (words[3] != "integer" && words[3] != "pattern") || words[4] != "general") {
    return Fail(1, kExpected);
  }
  isPattern = words[3] == "pattern";
  scanner->SkipRestOfLine();
  return true;
}

bool MatrixMarketFileReader::ReadAll() {
  InputBuffer window(source);
  TextLineScanner scanner(&window, 0);
  if (!ReadHeaderLine(&scanner)) {
    if (scanner.Peek() == TextLineScanner::kReadError) errorMessage = source->GetErrorMessage();
    return false;
  }

  // Reads the integers of one line (after comment and blank lines): false when the line holds
  // something else; `line` is set to the line's number. At the end of the data, `atEnd` is set.
  std::string field;
  auto readLine = [&](std::vector<int64_t>* numbers, std::string* bad, int64_t* line, bool* atEnd) {
    numbers->clear();
    *atEnd = false;
    for (;;) {
      int character = scanner.SkipBlanks();
      if (character == TextLineScanner::kEndOfData || character == TextLineScanner::kReadError) {
        *atEnd = true;
        return true;
      }
      if (character == '\n') {
        scanner.Advance();
        continue;
      }
      if (character == '%') {
        scanner.SkipRestOfLine();
        continue;
      }
      break;
    }
    *line = scanner.line;
    for (;;) {
      int character = scanner.SkipBlanks();
      if (character < 0 || character == '\n') break;
      const bool fits = scanner.NextField(&field);
      int64_t number = 0;
      if (!fits || TextLineScanner::ParseInteger(field, &number) != TextLineScanner::FieldStatus::Ok) {
        *bad = field;
        return false;
      }
      numbers->push_back(number);
    }
    if (scanner.Peek() == '\n') scanner.Advance();
    return true;
  };

  std::vector<int64_t> numbers;
  std::string bad;
  int64_t line = 1;
  bool atEnd = false;
  const bool sizeLineIsIntegers = readLine(&numbers, &bad, &line, &atEnd);
  if (scanner.Peek() == TextLineScanner::kReadError) {
    errorMessage = source->GetErrorMessage();
    return false;
  }
  if (atEnd) {
    errorMessage = "data file '" + source->GetFileName() + "' ends before its size line 'ROWS COLUMNS ENTRIES'";
    return false;
  }
  if (!sizeLineIsIntegers || numbers.size() != 3 || numbers[0] < 1 || numbers[1] < 0 || numbers[2] < 0) {
    return Fail(line, "expected the size line 'ROWS COLUMNS ENTRIES' (ROWS >= 1, COLUMNS >= 0, ENTRIES >= 0)" +
                          (sizeLineIsIntegers ? std::string() : ", found " + TextLineScanner::Quote(bad)));
  }
  if (numbers[0] > kMaxDimension || numbers[1] > kMaxDimension) {
    return Fail(line, "the size line's ROWS and COLUMNS must be at most " + std::to_string(kMaxDimension));
  }
  numRows = numbers[0];
  numCols = numbers[1];
  const int64_t numEntriesAnnounced = numbers[2];
  // A regular file bounds its entries by its size (an entry line takes at least four or six
  // bytes), so reserving that many (untouched pages cost nothing) is safe; any other source
  // grows the entries as lines arrive.
  const int64_t minEntryBytes = isPattern ? 4 : 6;
  const int64_t numEntriesTheInputCanHold =
      source->HasKnownPlainSize() ? source->GetFileSize() / minEntryBytes : kMaxEntriesReservedUpFront;
  entries.reserve(static_cast<size_t>(std::min(numEntriesAnnounced, numEntriesTheInputCanHold)));

  const size_t numFieldsPerEntry = isPattern ? 2 : 3;
  const std::string entryForm = isPattern ? "'ROW COLUMN'" : "'ROW COLUMN VALUE'";
  int64_t largestValue = 0;
  for (;;) {
    ReadPlainEntriesInWindow(&window, &scanner, numEntriesAnnounced, &largestValue);
    const bool isIntegers = readLine(&numbers, &bad, &line, &atEnd);
    if (scanner.Peek() == TextLineScanner::kReadError) {
      errorMessage = source->GetErrorMessage();
      return false;
    }
    if (atEnd) break;
    if (static_cast<int64_t>(entries.size()) == numEntriesAnnounced) {
      return Fail(line, "more entries than the " + std::to_string(numEntriesAnnounced) + " the size line announces");
    }
    if (!isIntegers) return Fail(line, "expected an entry " + entryForm + ", found " + TextLineScanner::Quote(bad));
    if (static_cast<int64_t>(entries.size()) == kMaxEntries) {
      return Fail(line, "more than " + std::to_string(kMaxEntries) + " entries, the most a file may list");
    }
    if (numbers.size() != numFieldsPerEntry) {
      return Fail(line, "expected an entry " + entryForm + " (" + std::to_string(numFieldsPerEntry) + " integers), found " +
                            std::to_string(numbers.size()));
    }
    const int64_t row = numbers[0];
    const int64_t column = numbers[1];
    const int64_t value = isPattern ? 1 : numbers[2];
    if (row < 1 || row > numRows) {
      return Fail(line, "row index " + std::to_string(row) + " is outside 1.." + std::to_string(numRows));
    }
    if (column < 1 || column > numCols) {
      return Fail(line, "column index " + std::to_string(column) + " is outside 1.." + std::to_string(numCols));
    }
    auto cell = [&] {
      std::string text(1, '(');
      text.append(std::to_string(row)).append(", ").append(std::to_string(column)).append(1, ')');
      return text;
    };
    if (value < 0) return Fail(line, "value " + std::to_string(value) + " at cell " + cell() + " is negative");
    if (numLevels > 0 && value >= numLevels) {
      return Fail(line, "value " + std::to_string(value) + " at cell " + cell() + " is outside 0.." + std::to_string(numLevels - 1));
    }
    if (value > kMaxValueWithoutLevels) {
      return Fail(line, "value " + std::to_string(value) + " at cell " + cell() + " is too large for s = value + 1");
    }
    largestValue = std::max(largestValue, value);
    AddEntry(line, static_cast<uint32_t>(row - 1), static_cast<uint32_t>(column - 1), static_cast<int32_t>(value));
  }
  if (static_cast<int64_t>(entries.size()) != numEntriesAnnounced) {
    errorMessage = "data file '" + source->GetFileName() + "' ends after " + std::to_string(entries.size()) + " of the " +
                   std::to_string(numEntriesAnnounced) + " entries its size line announces";
    return false;
  }
  // Cells listed twice: sorted by cell and file order, a repeat follows its first listing
  // directly; the repeat that comes first in the file is reported.
  // Entries are appended in file order, so among equal cells the positions ascend already; files
  // written row by row are sorted as they come and skip the sort.
  auto cellBefore = [](const Entry& a, const Entry& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
  if (!std::is_sorted(entries.begin(), entries.end(), cellBefore)) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.row != b.row ? a.row < b.row : a.column != b.column ? a.column < b.column : a.index < b.index;
    });
  }
  const Entry* firstRepeat = nullptr;
  const Entry* firstListing = nullptr;
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].row == entries[i - 1].row && entries[i].column == entries[i - 1].column &&
        (firstRepeat == nullptr || entries[i].index < firstRepeat->index)) {
      firstRepeat = &entries[i];
      firstListing = &entries[i - 1];
    }
  }
  if (firstRepeat != nullptr) {
    return Fail(LineOfEntry(firstRepeat->index), "cell (" + std::to_string(firstRepeat->row + 1) + ", " +
                                                     std::to_string(firstRepeat->column + 1) + ") is listed again (first on line " +
                                                     std::to_string(LineOfEntry(firstListing->index)) + ")");
  }
  numScaleValues = numLevels > 0 ? numLevels : static_cast<int32_t>(std::max<int64_t>(largestValue + 1, 2));
  return true;
}

void MatrixMarketFileReader::ReadPlainEntriesInWindow(InputBuffer* window, TextLineScanner* scanner,
                                                      int64_t numEntriesAnnounced, int64_t* largestValue) {
  // The window ends in a NUL sentinel, so the digit loops stop there without a bound check; a
  // line is only taken when it starts kFastPathMarginBytes before the end.
  const int numFields = isPattern ? 2 : 3;
  const int64_t limits[3] = {numRows, numCols, numLevels > 0 ? numLevels - 1 : kMaxValueWithoutLevels};
  const char* position = window->cursor;
  const int64_t numEntriesToRead = std::min(numEntriesAnnounced, kMaxEntries);
  while (static_cast<int64_t>(entries.size()) < numEntriesToRead && window->end - position > kFastPathMarginBytes) {
    const char* scan = position;
    uint64_t fields[3] = {0, 1, 1};
    bool plain = true;
    for (int field = 0; field < numFields && plain; ++field) {
      while (*scan == ' ' || *scan == '\t') ++scan;
      const char* digits = scan;
      uint64_t number = 0;
      while (static_cast<unsigned char>(*scan - '0') < 10 && scan - digits < kMaxFastPathDigits) {
        number = number * 10 + static_cast<uint64_t>(*scan - '0');
        ++scan;
      }
      // Each field is digits followed by a blank or the line's end, within its range.
      plain = scan > digits && static_cast<unsigned char>(*scan - '0') >= 10 &&
              number >= (field < 2 ? 1u : 0u) && number <= static_cast<uint64_t>(limits[field]);
      fields[field] = number;
    }
    while (plain && (*scan == ' ' || *scan == '\t' || *scan == '\r')) ++scan;
    if (!plain || *scan != '\n') break;
    const uint64_t value = isPattern ? 1 : fields[2];
    AddEntry(scanner->line, static_cast<uint32_t>(fields[0] - 1), static_cast<uint32_t>(fields[1] - 1), static_cast<int32_t>(value));
    *largestValue = std::max(*largestValue, static_cast<int64_t>(value));
    ++scanner->line;
    position = scan + 1;
  }
  window->cursor = position;
}

int64_t MatrixMarketFileReader::LineOfEntry(uint32_t index) const {
  // The last mark at or before the entry.
  const auto after = std::upper_bound(lineMarks.begin(), lineMarks.end(), static_cast<int64_t>(index),
                                      [](int64_t position, const LineMark& mark) { return position < mark.index; });
  const LineMark& mark = *(after - 1);
  return mark.line + (static_cast<int64_t>(index) - mark.index);
}

void MatrixMarketFileReader::DeliverValues(DataValueSink* sink) const {
  if (numCols == 0) return;  // rows without cells: nothing to deliver, as in the dense form
  std::vector<int64_t> columns(static_cast<size_t>(std::min<int64_t>(kValuesPerSegment, std::max<size_t>(entries.size(), 1))));
  std::vector<int32_t> values(columns.size());
  size_t next = 0;  // first entry not delivered yet
  for (int64_t row = 0; row < numRows; ++row) {
    // The row's entries in spans of at most kValuesPerSegment cells; each span reaches up to the
    // first column of the next one, the last to the row's end, so the spans tile the row.
    int64_t firstColumn = 0;
    do {
      int64_t count = 0;
      while (next < entries.size() && entries[next].row == row && count < kValuesPerSegment) {
        columns[static_cast<size_t>(count)] = entries[next].column;
        values[static_cast<size_t>(count)] = entries[next].value;
        ++count;
        ++next;
      }
      const bool rowGoesOn = next < entries.size() && entries[next].row == row;
      const int64_t endColumn = rowGoesOn ? entries[next].column : numCols;
      sink->AcceptSparseRowSpan(row, firstColumn, endColumn, columns.data(), values.data(), count);
      firstColumn = endColumn;
    } while (firstColumn < numCols);
  }
}

void MatrixMarketFileReader::DeliverDenseValues(DataValueSink* sink) const {
  std::vector<int32_t> segment(static_cast<size_t>(std::min<int64_t>(kValuesPerSegment, std::max<int64_t>(numCols, 1))));
  size_t next = 0;  // first entry not delivered yet
  for (int64_t row = 0; row < numRows; ++row) {
    for (int64_t column = 0; column < numCols; column += kValuesPerSegment) {
      const int64_t count = std::min(kValuesPerSegment, numCols - column);
      std::fill(segment.begin(), segment.begin() + count, 0);
      while (next < entries.size() && entries[next].row == row && entries[next].column < column + count) {
        segment[static_cast<size_t>(entries[next].column - column)] = entries[next].value;
        ++next;
      }
      sink->AcceptRowSegment(row, column, segment.data(), count);
    }
  }
}

int64_t MatrixMarketFileReader::GetHeldBytes() const { return static_cast<int64_t>(entries.size() * sizeof(Entry)); }

int64_t MatrixMarketFileReader::BytesPerHeldEntry() { return sizeof(Entry); }
