/*
 * Loads a whole file into one heap buffer and parses decimal integers from it in place, moving a
 * single cursor shared by header and value reads. Open fills the buffer, ReadHeader takes three
 * integers and marks where the values begin, and ReadValue takes one value per call; this order is
 * required, since each step uses state set by the one before. ReadValue first tries a cheap parse
 * of short decimals and leaves the cursor alone when that fails, so ReadValueOrDescribeFailure can
 * parse the same token again through NextInteger and either accept it or build the message.
 */
#include "common/DataFileReader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// White space as the C locale's isspace sees it: blank, tab, line feed, vertical tab, form
/// feed, carriage return.
inline bool IsWhiteSpace(char character) {
  return character == ' ' || (character >= '\t' && character <= '\r');
}

/// The usual token, parsed without a call: up to nine decimal digits (so no overflow) followed by
/// white space or the end of the file. Returns the end of the digits, or nullptr when the token at
/// `position` is anything else (it then takes the general path).
inline const char* ParseShortDecimal(const char* position, const char* end, uint32_t* value) {
  // The largest nine-digit value, 999999999, also fits int32_t, so ReadValue can cast the result
  // without loss.
  constexpr int64_t maxDigits = 9;
  // The cast to unsigned char folds both range checks into one: a character below '0' wraps to a
  // large number, as '-' gives -3 and so 253.
  if (position == end || static_cast<unsigned char>(*position - '0') >= 10) return nullptr;
  uint32_t parsed = static_cast<uint32_t>(*position - '0');
  const char* digitsEnd = position + 1;
  while (digitsEnd < end && static_cast<unsigned char>(*digitsEnd - '0') < 10) {
    // Tested before a tenth digit is added. A token such as 0000000007 is therefore left to the
    // general path, which still reads it as 7.
    if (digitsEnd - position == maxDigits) return nullptr;
    parsed = parsed * 10 + static_cast<uint32_t>(*digitsEnd - '0');
    ++digitsEnd;
  }
  // Rejects a token like 12x as a whole instead of returning 12 and leaving the x for the next
  // read.
  if (digitsEnd < end && !IsWhiteSpace(*digitsEnd)) return nullptr;
  *value = parsed;
  return digitsEnd;
}

}  // namespace

DataFileReader::DataFileReader(const char* fileName)
    : fileName(fileName),
      buffer(nullptr),
      numBytesInBuffer(0),
      cursor(nullptr),
      firstValueCursor(nullptr),
      headerNumRows(0),
      headerNumCols(0),
      headerNumScaleValues(0),
      numValuesRead(0) {}

// Also covers a reader that was never opened, since delete[] on nullptr does nothing, and one
// whose Open failed after allocating.
DataFileReader::~DataFileReader() { delete[] buffer; }

bool DataFileReader::Open() {
  int fileDescriptor = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fileDescriptor < 0) {
    errorMessage = "cannot open data file '" + fileName + "': " + std::strerror(errno);
    return false;
  }
  struct stat fileStatus;
  // Opening a directory read-only succeeds, so it is turned away here with EISDIR. The error code
  // is kept in a variable because close may change errno.
  int statusError = fstat(fileDescriptor, &fileStatus) != 0 ? errno : (S_ISDIR(fileStatus.st_mode) ? EISDIR : 0);
  if (statusError != 0) {
    int savedErrno = statusError;
    close(fileDescriptor);
    errorMessage = "cannot read data file '" + fileName + "': " + std::strerror(savedErrno);
    return false;
  }
  // Regular files are read in one go at their stat size; pipes and other streams grow the
  // buffer as they deliver.
  int64_t capacity = S_ISREG(fileStatus.st_mode) ? static_cast<int64_t>(fileStatus.st_size) + 1 : 65536;
  // The extra byte is for the terminating NUL. The spare byte already in capacity lets a regular
  // file reach end of file without growing: 100 bytes give capacity 101, so one byte of room
  // remains for the read that returns 0.
  buffer = new char[capacity + 1];
  numBytesInBuffer = 0;
  for (;;) {
    // Growing before the read keeps the requested size above zero; a zero-size read would return 0
    // and pass for the end of the file.
    if (numBytesInBuffer == capacity) {
      int64_t newCapacity = capacity * 2;
      char* grown = new char[newCapacity + 1];
      std::memcpy(grown, buffer, static_cast<size_t>(numBytesInBuffer));
      delete[] buffer;
      buffer = grown;
      capacity = newCapacity;
    }
    ssize_t numBytesRead = read(fileDescriptor, buffer + numBytesInBuffer,
                                static_cast<size_t>(capacity - numBytesInBuffer));
    if (numBytesRead < 0) {
      // A signal interrupted the call before any data arrived, so the same read is repeated.
      if (errno == EINTR) continue;
      int savedErrno = errno;
      close(fileDescriptor);
      errorMessage = "cannot read data file '" + fileName + "': " + std::strerror(savedErrno);
      return false;
    }
    if (numBytesRead == 0) break;
    numBytesInBuffer += numBytesRead;
  }
  close(fileDescriptor);
  buffer[numBytesInBuffer] = '\0';
  cursor = buffer;
  return true;
}

// Delimits the next token, then converts it. The token bounds are set for every status, the cursor
// moves past the token even when it is bad, and *value is written only on Ok.
DataFileReader::TokenStatus DataFileReader::NextInteger(int32_t* value, const char** tokenStart,
                                                        const char** tokenEnd) {
  const char* position = cursor;
  const char* end = buffer + numBytesInBuffer;
  while (position < end && IsWhiteSpace(*position)) ++position;
  *tokenStart = position;
  if (position == end) {
    *tokenEnd = position;
    cursor = position;
    return TokenStatus::EndOfFile;
  }
  const char* tokenLast = position;
  while (tokenLast < end && !IsWhiteSpace(*tokenLast)) ++tokenLast;
  *tokenEnd = tokenLast;
  cursor = tokenLast;

  // from_chars takes no leading '+', stream extraction does: accept it too.
  const char* digits = position;
  // Turns +5 into 5. The test for '-' keeps +-5 from being accepted as -5, and a lone + stays in
  // place and fails the conversion.
  if (*digits == '+' && tokenLast - digits > 1 && digits[1] != '-') ++digits;
  int32_t parsed = 0;
  std::from_chars_result conversion = std::from_chars(digits, tokenLast, parsed, 10);
  if (conversion.ec == std::errc::result_out_of_range) return TokenStatus::OutOfRange;
  // Conversion must consume the whole token: 12.5 stops at the point and is refused.
  if (conversion.ec != std::errc() || conversion.ptr != tokenLast) return TokenStatus::NotAnInteger;
  *value = parsed;
  return TokenStatus::Ok;
}

// Counts line feeds from the start of the buffer, so the cost grows with the position; suited to
// failure messages only.
std::string DataFileReader::DescribeLocation(const char* position) const {
  int64_t lineNumber = 1;
  for (const char* scan = buffer; scan < position; ++scan) {
    if (*scan == '\n') ++lineNumber;
  }
  return "data file '" + fileName + "', line " + std::to_string(lineNumber);
}

std::string DataFileReader::QuoteToken(const char* tokenStart, const char* tokenEnd) const {
  constexpr int64_t maxShownLength = 40;
  std::string shown;
  for (const char* scan = tokenStart; scan < tokenEnd && static_cast<int64_t>(shown.size()) < maxShownLength; ++scan) {
    unsigned char byte = static_cast<unsigned char>(*scan);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += static_cast<char>(byte);
    } else {
      char escaped[8];
      // The byte is unsigned, so 0xff prints as \xff and not sign-extended; four characters and
      // the NUL fit the array.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  if (tokenEnd - tokenStart > maxShownLength) shown += "...";
  return "'" + shown + "'";
}

// Returns false in every case so that callers can return its result directly.
bool DataFileReader::FailAtToken(TokenStatus status, const char* tokenStart, const char* tokenEnd,
                                 const std::string& whatWasExpected) {
  if (status == TokenStatus::OutOfRange) {
    errorMessage = DescribeLocation(tokenStart) + ": " + QuoteToken(tokenStart, tokenEnd) +
                   " does not fit a 32-bit integer (" + whatWasExpected + ")";
  } else {
    errorMessage = DescribeLocation(tokenStart) + ": expected an integer (" + whatWasExpected +
                   "), found " + QuoteToken(tokenStart, tokenEnd);
  }
  return false;
}

bool DataFileReader::ReadHeader(int32_t* numRows, int32_t* numCols, int32_t* numScaleValues) {
  static const char* const headerNames[3] = {"the number of rows n", "the number of columns m",
                                             "the number of discrete values s"};
  int32_t header[3] = {0, 0, 0};
  for (int field = 0; field < 3; ++field) {
    const char* tokenStart;
    const char* tokenEnd;
    TokenStatus status = NextInteger(&header[field], &tokenStart, &tokenEnd);
    if (status == TokenStatus::EndOfFile) {
      errorMessage = "data file '" + fileName + "' ends before its header is complete: " +
                     headerNames[field] + " is missing (the file starts with n, m and s)";
      return false;
    }
    if (status != TokenStatus::Ok) return FailAtToken(status, tokenStart, tokenEnd, headerNames[field]);
  }
  // Reached only when all three integers were parsed, so a failed call leaves the caller's outputs
  // and the header fields untouched.
  headerNumRows = *numRows = header[0];
  headerNumCols = *numCols = header[1];
  headerNumScaleValues = *numScaleValues = header[2];
  numValuesRead = 0;
  firstValueCursor = cursor;
  return true;
}

void DataFileReader::RewindToFirstValue() {
  cursor = firstValueCursor;
  // The count must restart with the cursor, because failure messages derive row and column from
  // it.
  numValuesRead = 0;
}

bool DataFileReader::ReadValue(int32_t* value) {
  // Hot path, kept free of the message building below: a short decimal in range.
  const char* position = cursor;
  const char* end = buffer + numBytesInBuffer;
  while (position < end && IsWhiteSpace(*position)) ++position;
  uint32_t shortValue = 0;
  const char* digitsEnd = ParseShortDecimal(position, end, &shortValue);
  // Widening to 64 bits keeps the comparison signed. Compared as uint32_t, a negative s would
  // become a huge bound and let values through.
  if (digitsEnd != nullptr && static_cast<int64_t>(shortValue) < headerNumScaleValues) {
    // The character after the digits is white space or the end; step over it now, which saves
    // the next call one round of its white-space loop.
    cursor = digitsEnd < end ? digitsEnd + 1 : digitsEnd;
    *value = static_cast<int32_t>(shortValue);
    ++numValuesRead;
    return true;
  }
  return ReadValueOrDescribeFailure(value);
}

// Kept out of line so that ReadValue stays small. It also accepts valid but unusual tokens, such
// as +3 or one with many leading zeros.
__attribute__((noinline)) bool DataFileReader::ReadValueOrDescribeFailure(int32_t* value) {
  const char* tokenStart;
  const char* tokenEnd;
  int32_t parsed = 0;
  TokenStatus status = NextInteger(&parsed, &tokenStart, &tokenEnd);
  if (status == TokenStatus::Ok && parsed >= 0 && parsed < headerNumScaleValues) {
    *value = parsed;
    ++numValuesRead;
    return true;
  }
  // Failure: only now is the matrix position of the value worked out.
  int64_t row = headerNumCols > 0 ? numValuesRead / headerNumCols : 0;
  // The count of values read so far is the zero-based index of the failing one: with 4 columns and
  // 9 values read, it is row 2, column 1. The guard avoids dividing by zero.
  int64_t col = headerNumCols > 0 ? numValuesRead % headerNumCols : 0;
  std::string position = "row " + std::to_string(row) + ", column " + std::to_string(col);
  if (status == TokenStatus::Ok) {
    errorMessage = DescribeLocation(tokenStart) + ": value " + std::to_string(parsed) + " at " +
                   position + " is outside 0.." + std::to_string(headerNumScaleValues - 1);
    return false;
  }
  if (status == TokenStatus::EndOfFile) {
    // Widened before multiplying, as 100000 rows of 100000 columns exceed 32 bits.
    int64_t expected = static_cast<int64_t>(headerNumRows) * headerNumCols;
    errorMessage = "data file '" + fileName + "' ends after " + std::to_string(numValuesRead) +
                   " of its " + std::to_string(expected) + " data values (" +
                   std::to_string(headerNumRows) + " rows of " + std::to_string(headerNumCols) +
                   "); the value at " + position + " is missing";
    return false;
  }
  return FailAtToken(status, tokenStart, tokenEnd, "data value at " + position);
}
