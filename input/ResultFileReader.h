/**
 * @file ResultFileReader.h
 * @brief Reads a usage or basis file as the factorizers write them (see ResultFileWriter.h).
 *
 * Format: decimal integers separated by any white space: numLines, k and s, then numLines·k
 * values, each in 0..s-1, line by line. The usage file has one line per data row (n lines,
 * line i holding U(i, 0) … U(i, k-1)); the basis file one line per data column (m lines, line j
 * holding B(0, j) … B(k-1, j), the basis transposed). Unlike the data file, nothing may follow
 * the last value: a result file with more values than its header announces was written for
 * other sizes, and reading it as if it matched would give a wrong score.
 *
 * A labelled CSV result file (ResultLabels.h, --output-format csv) is refused with one line that
 * says so: it holds neither s nor the first level, so its values cannot be checked as levels.
 *
 * The whole file is loaded once and parsed in place. Every failure produces one message naming
 * the kind of file, its name and, for a bad token, its line and matrix position.
 */
#ifndef INPUT_RESULT_FILE_READER_H
#define INPUT_RESULT_FILE_READER_H

#include <cstdint>
#include <string>
#include <vector>

class ResultFileReader {
 public:
  /// Which of the two result files is read; it names the file and its positions in messages.
  enum class Kind { Usage, Basis };

  /// Remembers the path; nothing is opened yet.
  ResultFileReader(const char* fileName, Kind kind);
  virtual ~ResultFileReader();

  ResultFileReader(const ResultFileReader&) = delete;
  ResultFileReader& operator=(const ResultFileReader&) = delete;

  /// Loads the whole file. False (with the message set) when it cannot be opened or read.
  bool Open();

  /// Reads numLines, k and s and checks numLines ≥ 0, k ≥ 0 and s ≥ 2. Must follow Open().
  bool ReadHeader(int32_t* numLines, int32_t* numValuesPerLine, int32_t* numScaleValues);

  /// Reads the numLines·k values line by line into `values` (replacing its contents), checks each
  /// lies in 0..s-1 and that nothing follows the last one. Must follow a successful ReadHeader.
  /// Memory grows with what the file holds, never with what its header claims.
  bool ReadValues(std::vector<int32_t>* values);

  /// "usage file 'NAME'" or "basis file 'NAME'", as messages name the file.
  std::string Describe() const;

  /// The message of the last failure, without a program-name prefix.
  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  enum class TokenStatus { Ok, EndOfFile, NotAnInteger, OutOfRange };

  TokenStatus NextToken(int32_t* value, const char** tokenStart, const char** tokenEnd);
  std::string DescribeLine(const char* position);
  /// True when the line at `tokenStart` is the header line of a labelled CSV result file.
  bool StartsWithCsvLine(const char* tokenStart) const;
  static std::string QuoteToken(const char* tokenStart, const char* tokenEnd);
  /// "row 2, factor 1" (usage) or "column 2, factor 1" (basis) for value number `index`.
  std::string DescribePosition(int64_t index) const;
  bool FailAtToken(TokenStatus status, const char* tokenStart, const char* tokenEnd, const std::string& expected);

  std::string fileName;         ///< path as given on the command line
  Kind kind;                    ///< usage or basis file
  std::string contents;         ///< the whole file
  size_t cursor;                ///< offset of the next unread byte in contents
  size_t lineCountedUpTo;       ///< offset up to which line feeds have been counted
  int64_t lineNumber;           ///< 1-based line of offset lineCountedUpTo
  int32_t headerNumLines;       ///< numLines from the header, 0 until read
  int32_t headerNumValuesPerLine;  ///< k from the header, 0 until read
  int32_t headerNumScaleValues; ///< s from the header, 0 until read
  std::string errorMessage;     ///< text of the last failure
};

#endif
