/**
 * @file DataFileReader.h
 * @brief Reads the text data file shared by both factorizers.
 *
 * Format: a sequence of decimal integers separated by any white space: n (rows), m (columns),
 * s (number of discrete values), then the n·m values row by row, each in 0..s-1. Anything after
 * the n·m-th value is never looked at.
 *
 * The whole file is loaded into memory once and parsed in place, token by token: a token is a
 * maximal run of non-white-space bytes and must be an optional sign followed by decimal digits
 * that fit a signed 32-bit integer. Every failure produces one message naming the file and, where
 * it helps, the line and the matrix position; line numbers are only computed when a message is
 * built, so the hot path counts nothing.
 */
#ifndef COMMON_DATA_FILE_READER_H
#define COMMON_DATA_FILE_READER_H

#include <cstdint>
#include <string>

class DataFileReader {
 public:
  /// Remembers the path; nothing is opened yet.
  explicit DataFileReader(const char* fileName);
  virtual ~DataFileReader();

  DataFileReader(const DataFileReader&) = delete;
  DataFileReader& operator=(const DataFileReader&) = delete;

  /// Loads the whole file. False (with the message set) when it cannot be opened or read.
  bool Open();

  /// Reads n, m and s. Only checks that three integers are there; their ranges are the
  /// business of InputLimitChecker.
  bool ReadHeader(int32_t* numRows, int32_t* numCols, int32_t* numScaleValues);

  /// Reads the next data value and checks it lies in 0..s-1 (s from the header). Must follow a
  /// successful ReadHeader; at most n·m calls succeed.
  bool ReadValue(int32_t* value);

  /// Goes back to the first data value, so the values can be read again from the loaded file
  /// (a program checks every value before it allocates by the header's sizes, then stores them).
  /// Must follow a successful ReadHeader.
  void RewindToFirstValue();

  /// The message of the last failure, without a program-name prefix.
  const std::string& GetErrorMessage() const { return errorMessage; }

 private:
  enum class TokenStatus { Ok, EndOfFile, NotAnInteger, OutOfRange };

  TokenStatus NextInteger(int32_t* value, const char** tokenStart, const char** tokenEnd);
  /// ReadValue for every token but a short in-range decimal, with the failure messages.
  bool ReadValueOrDescribeFailure(int32_t* value);
  std::string DescribeLocation(const char* position) const;
  std::string QuoteToken(const char* tokenStart, const char* tokenEnd) const;
  bool FailAtToken(TokenStatus status, const char* tokenStart, const char* tokenEnd,
                   const std::string& whatWasExpected);

  std::string fileName;       ///< path as given on the command line
  char* buffer;               ///< whole file contents plus one terminating NUL; owned
  int64_t numBytesInBuffer;   ///< file size in bytes (terminator excluded)
  const char* cursor;         ///< next unread byte inside buffer
  const char* firstValueCursor;  ///< where the data values start, right after the header
  int32_t headerNumRows;      ///< n from the header, 0 until read
  int32_t headerNumCols;      ///< m from the header, 0 until read
  int32_t headerNumScaleValues;  ///< s from the header, 0 until read
  int64_t numValuesRead;      ///< data values returned so far
  std::string errorMessage;   ///< text of the last failure
};

#endif
