/**
 * @file MatrixMarketFileReader.h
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
 * ReadAll reads and checks the whole file, keeping the entries (24 bytes each, never more than
 * the file holds, whatever the size line announces), then sorts them to find cells listed twice;
 * DeliverValues hands the dense rows to a sink. Failures name the file and the line: a malformed
 * header or size line, an index out of range, a cell listed twice, a value out of range or
 * negative, more or fewer entries than the size line announces.
 */
#ifndef COMMON_MATRIX_MARKET_FILE_READER_H
#define COMMON_MATRIX_MARKET_FILE_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/DataValueSink.h"
#include "common/InputByteSource.h"

class MatrixMarketFileReader {
 public:
  /// Reads the opened `source` (not owned); numLevels 0 = from the data.
  MatrixMarketFileReader(InputByteSource* source, int32_t numLevels);

  /// Reads and checks the whole file. False with the message set at the first fault.
  bool ReadAll();

  int64_t GetNumRows() const { return numRows; }
  int64_t GetNumCols() const { return numCols; }
  int32_t GetNumScaleValues() const { return numScaleValues; }

  /// Hands the n·m values (zeros and the listed entries) to `sink` row by row.
  void DeliverValues(DataValueSink* sink) const;

  /// Bytes of the entries held, and of one entry.
  int64_t GetHeldBytes() const;
  static int64_t BytesPerHeldEntry();

  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  /// One listed cell, 0-based, with the line it came from.
  struct Entry {
    int64_t line;     ///< 1-based line of the entry
    uint32_t row;     ///< 0-based row (ROWS fits 31 bits)
    uint32_t column;  ///< 0-based column
    int32_t value;    ///< the cell's value
  };

  /// Reads entry lines of the plain form "ROW COLUMN [VALUE]\n" straight from the window while
  /// they are well inside it and pass every check; stops at anything else, which the general
  /// line reader then handles (and reports).
  void ReadPlainEntriesInWindow(class InputBuffer* window, class TextLineScanner* scanner, int64_t numEntriesAnnounced,
                                int64_t* largestValue);

  bool Fail(int64_t line, const std::string& what);
  bool ReadHeaderLine(class TextLineScanner* scanner);

  InputByteSource* source;    ///< the opened file; not owned
  int32_t numLevels;          ///< given s, 0 when taken from the data
  bool isPattern;             ///< `pattern` field: entries have no value, each means 1
  int64_t numRows;            ///< ROWS of the size line
  int64_t numCols;            ///< COLUMNS of the size line
  int32_t numScaleValues;     ///< s, known after ReadAll
  std::vector<Entry> entries;  ///< the listed cells, sorted by row and column after ReadAll
  std::string errorMessage;   ///< text of the last failure
};

#endif
