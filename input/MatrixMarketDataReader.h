/**
 * @file MatrixMarketDataReader.h
 * @brief Reads a sparse data file in MatrixMarket coordinate form.
 *
 *     %%MatrixMarket matrix coordinate integer general
 *     % comment lines start with '%' (blank lines are skipped too)
 *     ROWS COLUMNS ENTRIES
 *     ROW COLUMN VALUE        (ENTRIES lines; ROW in 1..ROWS, COLUMN in 1..COLUMNS)
 *
 * With `pattern` in place of `integer` the entry lines have no value and every listed cell is 1.
 * Cells not listed are 0. s is the given number of levels (values in 0..s-1) or the largest value
 * + 1 (at least 2). The header words are matched without regard to case.
 *
 * ReadAll reads and checks the whole file in steps (the header line, the size line, the entry
 * lines, each line split into integers by one lexer, then cells listed twice), keeping the
 * entries (16 bytes each, never more than the file holds, whatever the size line announces, at
 * most 2^32 - 1 of them, within the bounds' byte budget), then sorts them to find cells listed
 * twice;
 * DeliverValues hands each row's listed cells to a sink as sparse spans (DataValueSink.h).
 *
 * Read twice (SetReadTwiceWhenInRowOrder): a regular file, plain or compressed, whose entries
 * come row by row (rows ascending, columns ascending within a row) is not held. ReadAll then
 * makes every check in one pass while holding nothing: in that order a cell listed twice is
 * listed twice in a row, so the repeat and its first listing are the two entries on either side
 * of the first step that does not ascend. ReadValues reads the entries again and hands them to
 * the sink as they come, in the spans DeliverValues would make. The first entry out of row order
 * sends the reader back to the file's start to hold it as without; so do a pipe and standard
 * input, which cannot be read twice. Every message is the one the held read gives, except that
 * nothing is held against the bounds' byte budget.
 * Failures name the file and the line: a malformed header or size line, an index out of range, a
 * cell listed twice, a value out of range or negative, more or fewer entries than the size line
 * announces.
 */
#ifndef INPUT_MATRIX_MARKET_DATA_READER_H
#define INPUT_MATRIX_MARKET_DATA_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "input/DataReadBounds.h"
#include "input/HeldDataReader.h"
#include "input/DataValueSink.h"
#include "input/InputByteSource.h"

class InputBuffer;
class TextLineScanner;

class MatrixMarketDataReader : public HeldDataReader {
 public:
  /// Reads the opened `source` (not owned); numLevels 0 = from the data.
  MatrixMarketDataReader(InputByteSource* source, int32_t numLevels, const DataReadBounds& bounds = {});

  /// Reads and checks the whole file. False with the message set at the first fault.
  bool ReadAll() override;

  /// Reads a regular file twice instead of holding it when its entries come in row order (see
  /// the file comment). Before ReadAll.
  void SetReadTwiceWhenInRowOrder(bool readTwice) { readTwiceWhenInRowOrder = readTwice; }
  /// True after a ReadAll that held nothing: ReadValues reads the file again.
  bool IsReadingTwice() const { return readingTwice; }

  /// Hands the matrix to the sink: the held entries (DeliverValues), or the file's entries read
  /// again. False with the message set when the second read fails (the file changed meanwhile,
  /// or a read error or stop).
  bool ReadValues(DataValueSink* sink) override;

  /// Hands the held matrix to `sink` row by row as sparse spans of the listed entries (every
  /// row, an empty one as one span without cells): time in n and the entries, not in n·m.
  /// Delivers nothing after a ReadAll that held nothing.
  void DeliverValues(DataValueSink* sink) const override;
  /// Unlisted cells are missing: the rows go out as observed spans (AcceptObservedRowSpan).
  void SetUnlistedCellsAreMissing(bool missing) { unlistedCellsAreMissing = missing; }
  /// The same matrix as dense segments of all n·m values, zeros included: the reference the
  /// sparse delivery is tested against.
  void DeliverDenseValues(DataValueSink* sink) const;

  /// Bytes of the entries held (none when reading twice), and of one entry.
  int64_t GetHeldBytes() const override;
  int64_t GetHeldBytesPerValue() const override { return BytesPerHeldEntry(); }
  static int64_t BytesPerHeldEntry();

  const std::string& GetErrorMessage() const override { return errorMessage; }

 private:
  /// One listed cell, 0-based, with its place among the entries (its line is LineOfEntry).
  struct Entry {
    uint32_t row;     ///< 0-based row (ROWS fits 31 bits)
    uint32_t column;  ///< 0-based column
    int32_t value;    ///< the cell's value
    uint32_t index;   ///< 0-based position in the file's order of entries
  };
  /// Where the entry lines stop running on consecutively: from entry `index` on, entry
  /// index + d is on line `line` + d, up to the next such mark.
  struct LineMark {
    int64_t index;  ///< first entry of the run
    int64_t line;   ///< its 1-based line
  };

  /// The integers of one line, as the lexer found them.
  struct NumberLine {
    enum Kind { kIntegers, kNotIntegers, kEndOfData, kReadError };
    std::vector<int64_t> numbers;  ///< the line's integers (up to the bad field)
    std::string badField;          ///< the first field that is no integer (kNotIntegers)
    int64_t line = 0;              ///< the line's 1-based number
  };

  /// What the entry lines go to, one entry at a time, in file order (MatrixMarketDataReader.cpp):
  /// the held entries, the row-order check of the first of two reads, the sink of the second.
  /// Each has Add(line, row, column, value), false to stop the read, and Count().
  class HeldEntries;
  class RowOrderCheck;
  class RowOrderDelivery;
  /// Entries in row order to the sink as spans (DeliverValues and RowOrderDelivery).
  class RowSpans;

  /// Appends an entry read from line `line` (the next in file order), growing the entries and
  /// line marks within the budget; false (message set) when it has no room.
  bool AddEntry(int64_t line, uint32_t row, uint32_t column, int32_t value) {
    const bool newRun =
        lineMarks.empty() || line != lineMarks.back().line + static_cast<int64_t>(entries.size()) - lineMarks.back().index;
    if ((entries.size() == entries.capacity() || (newRun && lineMarks.size() == lineMarks.capacity())) && !MakeRoom(newRun)) {
      return false;
    }
    if (newRun) lineMarks.push_back(LineMark{static_cast<int64_t>(entries.size()), line});
    entries.push_back(Entry{row, column, value, static_cast<uint32_t>(entries.size())});
    return true;
  }
  /// Grows the full entries (and, for a new run, the full line marks), which share the budget;
  /// false with the refusal set when the budget has no room.
  bool MakeRoom(bool newRun);
  /// Bytes allocated for the entries and for the line marks.
  int64_t HeldEntryBytes() const;
  int64_t HeldMarkBytes() const;
  /// The 1-based line of the entry with position `index` in file order.
  int64_t LineOfEntry(uint32_t index) const;

  /// Reads entry lines of the plain form "ROW COLUMN [VALUE]\n" straight from the window while
  /// they are well inside it and pass every check; stops at anything else, which the general
  /// line reader then handles (and reports).
  /// False (message set) when the budget has no room for an entry.
  template <class Consumer>
  bool ReadPlainEntriesInWindow(InputBuffer* window, TextLineScanner* scanner, int64_t* largestValue, Consumer* consumer);

  bool Fail(int64_t line, const std::string& what);
  /// The second read found another file than the first: false with that message.
  bool FailChanged();
  /// The steps of ReadAll, in order; each false with the message set.
  bool ReadHeaderLine(TextLineScanner* scanner);
  bool ReadSizeLine(TextLineScanner* scanner);
  /// Reserves room for the entries the size line announces, as far as the input can hold them.
  void ReserveEntries();
  /// Reads every entry line into `consumer`, then checks their count and sets s.
  template <class Consumer>
  bool ReadEntries(InputBuffer* window, TextLineScanner* scanner, Consumer* consumer);
  bool CheckNoCellListedTwice();
  /// ReadAll's held read: the entry lines, then the cells listed twice.
  bool ReadAndHold(InputBuffer* window, TextLineScanner* scanner);
  /// ReadAll's first of two reads; false with `outOfRowOrder` set when an entry comes out of
  /// row order (nothing reported then), else false with the message set at a fault.
  bool ReadAndCheckRowOrder(InputBuffer* window, TextLineScanner* scanner, bool* outOfRowOrder);
  /// The second read, into `sink`.
  bool ReadAgainInto(DataValueSink* sink);
  /// The lexer: skips blank and comment lines and splits the next line into integers; a read
  /// error sets the source's message.
  NumberLine::Kind ReadNumberLine(TextLineScanner* scanner, NumberLine* line);
  NumberLine::Kind ScanNumberLine(TextLineScanner* scanner, NumberLine* line);
  /// The checks of one entry line against the size line and the levels, `numEntriesBefore`
  /// entries having been read; `value` is its value.
  bool CheckEntry(const NumberLine& entryLine, bool isIntegers, int64_t numEntriesBefore, int64_t* value);

  InputByteSource* source;    ///< the opened file; not owned
  int32_t numLevels;          ///< given s, 0 when taken from the data
  bool unlistedCellsAreMissing = false;  ///< unlisted cells are missing instead of 0
  bool readTwiceWhenInRowOrder = false;  ///< SetReadTwiceWhenInRowOrder
  bool readingTwice = false;  ///< ReadAll held nothing: ReadValues reads the file again
  DataReadBounds bounds;      ///< the budget of the held entries
  bool isPattern;             ///< `pattern` field: entries have no value, each means 1
  int64_t numEntriesAnnounced;  ///< ENTRIES of the size line
  std::vector<Entry> entries;  ///< the listed cells, sorted by row and column after ReadAll
  std::vector<LineMark> lineMarks;  ///< ascending; one per run of consecutive entry lines
  std::string errorMessage;   ///< text of the last failure
};

#endif
