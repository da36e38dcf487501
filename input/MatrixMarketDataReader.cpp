/**
 * @file MatrixMarketDataReader.cpp
 * @brief Header, size line and entry lines of a MatrixMarket coordinate file; duplicate check.
 */
#include "input/MatrixMarketDataReader.h"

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

MatrixMarketDataReader::MatrixMarketDataReader(InputByteSource* source, int32_t numLevels, const DataReadBounds& bounds)
    : source(source),
      numLevels(numLevels),
      bounds(bounds),
      isPattern(false),
      numEntriesAnnounced(0) {}

bool MatrixMarketDataReader::Fail(int64_t line, const std::string& what) {
  errorMessage = "data file '" + source->GetFileName() + "', line " + std::to_string(line) + ": " + what;
  return false;
}

bool MatrixMarketDataReader::ReadHeaderLine(TextLineScanner* scanner) {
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
    Fail(1, kExpected);
    if (scanner->Peek() == TextLineScanner::kReadError) errorMessage = source->GetErrorMessage();
    return false;
  }
  isPattern = words[3] == "pattern";
  scanner->SkipRestOfLine();
  return true;
}

MatrixMarketDataReader::NumberLine::Kind MatrixMarketDataReader::ReadNumberLine(TextLineScanner* scanner, NumberLine* line) {
  const NumberLine::Kind kind = ScanNumberLine(scanner, line);
  if (kind == NumberLine::kReadError) errorMessage = source->GetErrorMessage();
  return kind;
}

MatrixMarketDataReader::NumberLine::Kind MatrixMarketDataReader::ScanNumberLine(TextLineScanner* scanner, NumberLine* line) {
  line->numbers.clear();
  for (;;) {
    const int character = scanner->SkipBlanks();
    if (character == TextLineScanner::kReadError) return NumberLine::kReadError;
    if (character == TextLineScanner::kEndOfData) return NumberLine::kEndOfData;
    if (character == '\n') {
      scanner->Advance();
    } else if (character == '%') {
      scanner->SkipRestOfLine();
    } else {
      break;
    }
  }
  line->line = scanner->line;
  std::string field;
  for (;;) {
    const int character = scanner->SkipBlanks();
    if (character < 0 || character == '\n') break;
    const bool fits = scanner->NextField(&field);
    int64_t number = 0;
    if (!fits || TextLineScanner::ParseInteger(field, &number) != TextLineScanner::FieldStatus::Ok) {
      line->badField = field;
      return scanner->Peek() == TextLineScanner::kReadError ? NumberLine::kReadError : NumberLine::kNotIntegers;
    }
    line->numbers.push_back(number);
  }
  if (scanner->Peek() == '\n') scanner->Advance();
  return scanner->Peek() == TextLineScanner::kReadError ? NumberLine::kReadError : NumberLine::kIntegers;
}

/// The held read: every entry into the reader's entries.
class MatrixMarketDataReader::HeldEntries {
 public:
  explicit HeldEntries(MatrixMarketDataReader* reader) : reader(reader) {}
  bool Add(int64_t line, uint32_t row, uint32_t column, int32_t value) { return reader->AddEntry(line, row, column, value); }
  int64_t Count() const { return static_cast<int64_t>(reader->entries.size()); }

 private:
  MatrixMarketDataReader* reader;  ///< holds the entries
};

/// The first of two reads: every entry must come after the one before it in row order (row,
/// then column), or repeat its cell; the first repeat is kept with the line of its first
/// listing, the entry just before it.
class MatrixMarketDataReader::RowOrderCheck {
 public:
  bool Add(int64_t line, uint32_t row, uint32_t column, int32_t) {
    const uint64_t cell = (static_cast<uint64_t>(row) << 32) | column;
    if (count > 0 && cell <= previousCell) {
      if (cell < previousCell) {
        outOfRowOrder = true;
        return false;
      }
      if (repeatLine == 0) {
        repeatLine = line;
        firstListingLine = previousLine;
        repeatRow = row;
        repeatColumn = column;
      }
    }
    previousCell = cell;
    previousLine = line;
    ++count;
    return true;
  }
  int64_t Count() const { return count; }

  bool outOfRowOrder = false;  ///< an entry came before the one preceding it
  int64_t repeatLine = 0;      ///< line of the first cell listed again, 0 when none is
  int64_t firstListingLine = 0;  ///< line of that cell's first listing
  uint32_t repeatRow = 0, repeatColumn = 0;  ///< that cell, 0-based

 private:
  int64_t count = 0;          ///< entries read
  uint64_t previousCell = 0;  ///< row << 32 | column of the entry before
  int64_t previousLine = 0;   ///< its line
};

/// Entries in row order (rows ascending, columns ascending within a row) handed to the sink as
/// the rows' spans: a row's cells in spans of at most kValuesPerSegment, each reaching up to the
/// first column of the next, the last to the row's end, so the spans tile the row; a row without
/// entries as one span without cells. The held read (DeliverValues) and the second of two reads
/// (RowOrderDelivery) both deliver through it.
class MatrixMarketDataReader::RowSpans {
 public:
  RowSpans(const MatrixMarketDataReader* reader, DataValueSink* sink)
      : reader(reader),
        sink(sink),
        columns(static_cast<size_t>(kValuesPerSegment)),
        values(columns.size()) {}

  void Add(uint32_t row, uint32_t column, int32_t value) {
    if (row != spanRow) {
      EndRowsBefore(row);
    } else if (numListed == kValuesPerSegment) {
      Emit(column);
    }
    columns[static_cast<size_t>(numListed)] = column;
    values[static_cast<size_t>(numListed)] = value;
    ++numListed;
  }

  /// The rest of the last row with an entry, and the empty rows after it; nothing when rows have
  /// no cells (m = 0), as in the dense form.
  void Finish() {
    if (reader->numCols > 0) EndRowsBefore(reader->numRows);
  }

 private:
  /// Ends the current row and gives each row after it, up to `row`, one empty span; `row` is
  /// then the current row.
  void EndRowsBefore(int64_t row) {
    if (spanRow >= 0) Emit(reader->numCols);
    for (int64_t empty = spanRow + 1; empty < row; ++empty) {
      spanRow = empty;
      spanFirstColumn = 0;
      Emit(reader->numCols);
    }
    spanRow = row;
    spanFirstColumn = 0;
  }
  /// Hands over the current span, up to `endColumn`.
  void Emit(int64_t endColumn) {
    if (reader->unlistedCellsAreMissing) {
      sink->AcceptObservedRowSpan(spanRow, spanFirstColumn, endColumn, columns.data(), values.data(), numListed);
    } else {
      sink->AcceptSparseRowSpan(spanRow, spanFirstColumn, endColumn, columns.data(), values.data(), numListed);
    }
    spanFirstColumn = endColumn;
    numListed = 0;
  }

  const MatrixMarketDataReader* reader;  ///< its shape and missing-cell setting
  DataValueSink* sink;                   ///< receives the spans
  std::vector<int64_t> columns;          ///< the current span's listed columns
  std::vector<int32_t> values;           ///< and their values
  int64_t numListed = 0;                 ///< cells in the current span
  int64_t spanRow = -1;                  ///< row of the current span, -1 before the first entry
  int64_t spanFirstColumn = 0;           ///< its first column
};

/// The second of two reads: hands the entries to the sink as they come, in the spans the held
/// read makes (RowSpans). An entry out of row order or above the scale of the first read means
/// the file changed in between.
class MatrixMarketDataReader::RowOrderDelivery {
 public:
  RowOrderDelivery(MatrixMarketDataReader* reader, DataValueSink* sink) : reader(reader), spans(reader, sink) {}

  bool Add(int64_t, uint32_t row, uint32_t column, int32_t value) {
    const uint64_t cell = (static_cast<uint64_t>(row) << 32) | column;
    if ((count > 0 && cell <= previousCell) || value >= reader->numScaleValues) return reader->FailChanged();
    previousCell = cell;
    ++count;
    spans.Add(row, column, value);
    return true;
  }
  int64_t Count() const { return count; }
  void Finish() { spans.Finish(); }

 private:
  MatrixMarketDataReader* reader;  ///< its scale, and the message when the file changed
  RowSpans spans;                  ///< the spans to the sink
  int64_t count = 0;               ///< entries read
  uint64_t previousCell = 0;       ///< row << 32 | column of the entry before
};

template <class Consumer>
bool MatrixMarketDataReader::ReadPlainEntriesInWindow(InputBuffer* window, TextLineScanner* scanner, int64_t* largestValue,
                                                      Consumer* consumer) {
  // The window ends in a NUL sentinel, so the digit loops stop there without a bound check; a
  // line is only taken when it starts kFastPathMarginBytes before the end.
  const int numFields = isPattern ? 2 : 3;
  const int64_t limits[3] = {numRows, numCols, numLevels > 0 ? numLevels - 1 : kMaxValueWithoutLevels};
  const char* position = window->cursor;
  const int64_t numEntriesToRead = std::min(numEntriesAnnounced, kMaxEntries);
  while (consumer->Count() < numEntriesToRead && window->end - position > kFastPathMarginBytes) {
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
    if (!consumer->Add(scanner->line, static_cast<uint32_t>(fields[0] - 1), static_cast<uint32_t>(fields[1] - 1),
                       static_cast<int32_t>(value))) {
      return false;
    }
    *largestValue = std::max(*largestValue, static_cast<int64_t>(value));
    ++scanner->line;
    position = scan + 1;
  }
  window->cursor = position;
  return true;
}

template <class Consumer>
bool MatrixMarketDataReader::ReadEntries(InputBuffer* window, TextLineScanner* scanner, Consumer* consumer) {
  int64_t largestValue = 0;
  NumberLine entryLine;
  for (;;) {
    if (!ReadPlainEntriesInWindow(window, scanner, &largestValue, consumer)) return false;
    const NumberLine::Kind kind = ReadNumberLine(scanner, &entryLine);
    if (kind == NumberLine::kReadError) return false;
    if (kind == NumberLine::kEndOfData) break;
    int64_t value = 0;
    if (!CheckEntry(entryLine, kind == NumberLine::kIntegers, consumer->Count(), &value)) return false;
    largestValue = std::max(largestValue, value);
    if (!consumer->Add(entryLine.line, static_cast<uint32_t>(entryLine.numbers[0] - 1),
                       static_cast<uint32_t>(entryLine.numbers[1] - 1), static_cast<int32_t>(value))) {
      return false;
    }
  }
  if (consumer->Count() != numEntriesAnnounced) {
    errorMessage = "data file '" + source->GetFileName() + "' ends after " + std::to_string(consumer->Count()) + " of the " +
                   std::to_string(numEntriesAnnounced) + " entries its size line announces";
    return false;
  }
  numScaleValues = numLevels > 0 ? numLevels : static_cast<int32_t>(std::max<int64_t>(largestValue + 1, 2));
  return true;
}

bool MatrixMarketDataReader::ReadSizeLine(TextLineScanner* scanner) {
  NumberLine sizeLine;
  const NumberLine::Kind kind = ReadNumberLine(scanner, &sizeLine);
  if (kind == NumberLine::kReadError) return false;
  if (kind == NumberLine::kEndOfData) {
    errorMessage = "data file '" + source->GetFileName() + "' ends before its size line 'ROWS COLUMNS ENTRIES'";
    return false;
  }
  const std::vector<int64_t>& numbers = sizeLine.numbers;
  const bool isIntegers = kind == NumberLine::kIntegers;
  if (!isIntegers || numbers.size() != 3 || numbers[0] < 1 || numbers[1] < 0 || numbers[2] < 0) {
    return Fail(sizeLine.line, "expected the size line 'ROWS COLUMNS ENTRIES' (ROWS >= 1, COLUMNS >= 0, ENTRIES >= 0)" +
                                   (isIntegers ? std::string() : ", found " + TextLineScanner::Quote(sizeLine.badField)));
  }
  if (numbers[0] > kMaxDimension || numbers[1] > kMaxDimension) {
    return Fail(sizeLine.line, "the size line's ROWS and COLUMNS must be at most " + std::to_string(kMaxDimension));
  }
  numRows = numbers[0];
  numCols = numbers[1];
  numEntriesAnnounced = numbers[2];
  return true;
}

void MatrixMarketDataReader::ReserveEntries() {
  // A regular file bounds its entries by its size (an entry line takes at least four or six
  // bytes), so reserving that many (untouched pages cost nothing) is safe; any other source
  // grows the entries as lines arrive. The byte budget caps both.
  const int64_t minEntryBytes = isPattern ? 4 : 6;
  int64_t numEntriesReserved = std::min(numEntriesAnnounced, source->HasKnownPlainSize() ? source->GetFileSize() / minEntryBytes
                                                                                         : kMaxEntriesReservedUpFront);
  if (bounds.maxHeldBytes >= 0) numEntriesReserved = std::min<int64_t>(numEntriesReserved, bounds.maxHeldBytes / sizeof(Entry));
  entries.reserve(static_cast<size_t>(numEntriesReserved));
}

bool MatrixMarketDataReader::CheckEntry(const NumberLine& entryLine, bool isIntegers, int64_t numEntriesBefore,
                                        int64_t* value) {
  const int64_t line = entryLine.line;
  const std::vector<int64_t>& numbers = entryLine.numbers;
  const size_t numFieldsPerEntry = isPattern ? 2 : 3;
  const std::string entryForm = isPattern ? "'ROW COLUMN'" : "'ROW COLUMN VALUE'";
  if (numEntriesBefore == numEntriesAnnounced) {
    return Fail(line, "more entries than the " + std::to_string(numEntriesAnnounced) + " the size line announces");
  }
  if (!isIntegers) return Fail(line, "expected an entry " + entryForm + ", found " + TextLineScanner::Quote(entryLine.badField));
  if (numEntriesBefore == kMaxEntries) {
    return Fail(line, "more than " + std::to_string(kMaxEntries) + " entries, the most a file may list");
  }
  if (numbers.size() != numFieldsPerEntry) {
    return Fail(line, "expected an entry " + entryForm + " (" + std::to_string(numFieldsPerEntry) + " integers), found " +
                          std::to_string(numbers.size()));
  }
  const int64_t row = numbers[0];
  const int64_t column = numbers[1];
  *value = isPattern ? 1 : numbers[2];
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
  if (*value < 0) return Fail(line, "value " + std::to_string(*value) + " at cell " + cell() + " is negative");
  if (numLevels > 0 && *value >= numLevels) {
    return Fail(line, "value " + std::to_string(*value) + " at cell " + cell() + " is outside 0.." + std::to_string(numLevels - 1));
  }
  if (*value > kMaxValueWithoutLevels) {
    return Fail(line, "value " + std::to_string(*value) + " at cell " + cell() + " is too large for s = value + 1");
  }
  return true;
}

bool MatrixMarketDataReader::CheckNoCellListedTwice() {
  // Sorted by cell and file order, a repeat follows its first listing directly; the repeat that
  // comes first in the file is reported. Entries are appended in file order, so among equal
  // cells the positions ascend already; files written row by row are sorted as they come and
  // skip the sort.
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
  if (firstRepeat == nullptr) return true;
  return Fail(LineOfEntry(firstRepeat->index), "cell (" + std::to_string(firstRepeat->row + 1) + ", " +
                                                   std::to_string(firstRepeat->column + 1) + ") is listed again (first on line " +
                                                   std::to_string(LineOfEntry(firstListing->index)) + ")");
}

__attribute__((noinline)) bool MatrixMarketDataReader::MakeRoom(bool newRun) {
  const int64_t budget = bounds.maxHeldBytes;
  const bool ok =
      (entries.size() < entries.capacity() ||
       DataReadBounds::Grow(&entries, budget < 0 ? -1 : std::max<int64_t>(budget - HeldMarkBytes(), 0))) &&
      (!newRun || lineMarks.size() < lineMarks.capacity() ||
       DataReadBounds::Grow(&lineMarks, budget < 0 ? -1 : std::max<int64_t>(budget - HeldEntryBytes(), 0)));
  if (!ok) errorMessage = bounds.DescribeRefusal(source->GetFileName());
  return ok;
}

bool MatrixMarketDataReader::FailChanged() {
  errorMessage = "data file '" + source->GetFileName() + "' changed while it was read";
  return false;
}

bool MatrixMarketDataReader::ReadAll() {
  {
    InputBuffer window(source);
    TextLineScanner scanner(&window, 0);
    if (!ReadHeaderLine(&scanner) || !ReadSizeLine(&scanner)) return false;
    if (!readTwiceWhenInRowOrder || !source->IsRegularFile()) return ReadAndHold(&window, &scanner);
    bool outOfRowOrder = false;
    if (ReadAndCheckRowOrder(&window, &scanner, &outOfRowOrder)) {
      readingTwice = true;
      return true;
    }
    if (!outOfRowOrder) return false;
  }
  // An entry out of row order: the file is held after all, read from its start again.
  if (!source->Rewind()) {
    errorMessage = source->GetErrorMessage();
    return false;
  }
  InputBuffer window(source);
  TextLineScanner scanner(&window, 0);
  return ReadHeaderLine(&scanner) && ReadSizeLine(&scanner) && ReadAndHold(&window, &scanner);
}

bool MatrixMarketDataReader::ReadAndHold(InputBuffer* window, TextLineScanner* scanner) {
  ReserveEntries();
  HeldEntries held(this);
  return ReadEntries(window, scanner, &held) && CheckNoCellListedTwice();
}

bool MatrixMarketDataReader::ReadAndCheckRowOrder(InputBuffer* window, TextLineScanner* scanner, bool* outOfRowOrder) {
  RowOrderCheck check;
  const bool read = ReadEntries(window, scanner, &check);
  *outOfRowOrder = check.outOfRowOrder;
  if (!read) return false;
  if (check.repeatLine == 0) return true;
  return Fail(check.repeatLine, "cell (" + std::to_string(check.repeatRow + 1) + ", " + std::to_string(check.repeatColumn + 1) +
                                    ") is listed again (first on line " + std::to_string(check.firstListingLine) + ")");
}

bool MatrixMarketDataReader::ReadValues(DataValueSink* sink) {
  if (!readingTwice) {
    DeliverValues(sink);
    return true;
  }
  return ReadAgainInto(sink);
}

bool MatrixMarketDataReader::ReadAgainInto(DataValueSink* sink) {
  const int64_t rows = numRows, cols = numCols, announced = numEntriesAnnounced;
  const int32_t scaleValues = numScaleValues;
  const bool pattern = isPattern;
  if (!source->Rewind()) {
    errorMessage = source->GetErrorMessage();
    return false;
  }
  InputBuffer window(source);
  TextLineScanner scanner(&window, 0);
  if (!ReadHeaderLine(&scanner) || !ReadSizeLine(&scanner)) return false;
  if (numRows != rows || numCols != cols || numEntriesAnnounced != announced || isPattern != pattern) return FailChanged();
  RowOrderDelivery delivery(this, sink);
  if (!ReadEntries(&window, &scanner, &delivery)) return false;
  if (numScaleValues != scaleValues) return FailChanged();
  delivery.Finish();
  return true;
}

int64_t MatrixMarketDataReader::LineOfEntry(uint32_t index) const {
  // The last mark at or before the entry.
  const auto after = std::upper_bound(lineMarks.begin(), lineMarks.end(), static_cast<int64_t>(index),
                                      [](int64_t position, const LineMark& mark) { return position < mark.index; });
  const LineMark& mark = *(after - 1);
  return mark.line + (static_cast<int64_t>(index) - mark.index);
}

void MatrixMarketDataReader::DeliverValues(DataValueSink* sink) const {
  // The held entries are in row order once CheckNoCellListedTwice has sorted them.
  RowSpans spans(this, sink);
  for (const Entry& entry : entries) spans.Add(entry.row, entry.column, entry.value);
  spans.Finish();
}

void MatrixMarketDataReader::DeliverDenseValues(DataValueSink* sink) const {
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

int64_t MatrixMarketDataReader::GetHeldBytes() const { return static_cast<int64_t>(entries.size() * sizeof(Entry)); }

int64_t MatrixMarketDataReader::HeldEntryBytes() const { return static_cast<int64_t>(entries.capacity() * sizeof(Entry)); }

int64_t MatrixMarketDataReader::HeldMarkBytes() const { return static_cast<int64_t>(lineMarks.capacity() * sizeof(LineMark)); }

int64_t MatrixMarketDataReader::BytesPerHeldEntry() { return sizeof(Entry); }
