/**
 * @file ResultFileReader.cpp
 * @brief Loading, tokenizing and checking a usage or basis file.
 */
#include "input/ResultFileReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TextEscaper.h"

namespace {

/// Bytes asked of each read(2) call while loading.
constexpr size_t kReadChunkBytes = 1 << 16;

/// White space as the C locale's isspace sees it: blank, tab, line feed, vertical tab, form
/// feed, carriage return.
inline bool IsWhiteSpace(char character) { return character == ' ' || (character >= '\t' && character <= '\r'); }

}  // namespace

// Only sets the starting state; no file is touched until Open. ReadHeader and then ReadValues
// consume the same cursor, so the order is Open, ReadHeader, ReadValues.
ResultFileReader::ResultFileReader(const char* fileName, Kind kind)
    : fileName(fileName),
      kind(kind),
      cursor(0),
      lineCountedUpTo(0),
      lineNumber(1),
      headerNumLines(0),
      headerNumValuesPerLine(0),
      headerNumScaleValues(0) {}

ResultFileReader::~ResultFileReader() = default;

std::string ResultFileReader::Describe() const {
  return std::string(kind == Kind::Usage ? "usage" : "basis") + " file '" + fileName + "'";
}

// Loads the whole file into contents, so the later steps work on memory and token pointers stay
// valid until contents changes. On failure the message carries the system's error text and
// contents is left empty if the file had been opened.
bool ResultFileReader::Open() {
  const int fileDescriptor = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fileDescriptor < 0) {
    errorMessage = "cannot open " + Describe() + ": " + std::strerror(errno);
    return false;
  }
  struct stat fileStatus;
  // Opening a directory read-only succeeds, so it is turned into EISDIR here, before any read is
  // tried.
  const int statusError = fstat(fileDescriptor, &fileStatus) != 0 ? errno : (S_ISDIR(fileStatus.st_mode) ? EISDIR : 0);
  // The error number arrives as an argument, taken before close runs, because close may itself
  // change errno.
  auto failReading = [&](int errorNumber) {
    close(fileDescriptor);
    errorMessage = "cannot read " + Describe() + ": " + std::strerror(errorNumber);
    contents.clear();
    return false;
  };
  if (statusError != 0) return failReading(statusError);
  contents.clear();
  for (;;) {
    const size_t oldSize = contents.size();
    // The buffer grows by a full chunk first and is cut back to what read delivered. The size
    // reported by fstat is not used, so pipes and files that change while being read load as well.
    contents.resize(oldSize + kReadChunkBytes);
    const ssize_t numBytesRead = read(fileDescriptor, contents.data() + oldSize, kReadChunkBytes);
    if (numBytesRead < 0) {
      contents.resize(oldSize);
      // A signal interrupted the call before any data arrived; the buffer is already back at its
      // old size, so the read is simply repeated.
      if (errno == EINTR) continue;
      return failReading(errno);
    }
    contents.resize(oldSize + static_cast<size_t>(numBytesRead));
    // Only a read of zero bytes ends the loop. A short read, such as 100 bytes from a pipe, is not
    // the end of the input.
    if (numBytesRead == 0) break;
  }
  close(fileDescriptor);
  cursor = 0;
  lineCountedUpTo = 0;
  lineNumber = 1;
  return true;
}

// Takes the next run of non-blank characters and moves the cursor behind it, even when it is no
// valid integer. Line breaks count as plain white space. The token's bounds are set for every
// status, so callers can quote it, while value is written only on Ok. At the end of the contents
// the cursor stays there, and further calls give EndOfFile again.
ResultFileReader::TokenStatus ResultFileReader::NextToken(int32_t* value, const char** tokenStart,
                                                          const char** tokenEnd) {
  const char* position = contents.data() + cursor;
  const char* end = contents.data() + contents.size();
  while (position < end && IsWhiteSpace(*position)) ++position;
  *tokenStart = position;
  const char* tokenLast = position;
  while (tokenLast < end && !IsWhiteSpace(*tokenLast)) ++tokenLast;
  *tokenEnd = tokenLast;
  cursor = static_cast<size_t>(tokenLast - contents.data());
  if (position == end) return TokenStatus::EndOfFile;

  // As in the data file: an optional '+' or '-' and decimal digits.
  const char* digits = position;
  // std::from_chars accepts '-' but no '+', so a leading '+' is stepped over. The test for '-'
  // keeps "+-5" from being read as -5, and a lone '+' stays in place and fails as no integer.
  if (*digits == '+' && tokenLast - digits > 1 && digits[1] != '-') ++digits;
  int32_t parsed = 0;
  const std::from_chars_result conversion = std::from_chars(digits, tokenLast, parsed, 10);
  if (conversion.ec == std::errc::result_out_of_range) return TokenStatus::OutOfRange;
  // The conversion must use up the whole token: "12abc" parses as 12 but stops at 'a', so it is
  // refused.
  if (conversion.ec != std::errc() || conversion.ptr != tokenLast) return TokenStatus::NotAnInteger;
  *value = parsed;
  return TokenStatus::Ok;
}

std::string ResultFileReader::DescribeLine(const char* position) {
  // Tokens are described in file order, so the count only ever moves forward.
  const size_t offset = static_cast<size_t>(position - contents.data());
  if (offset >= lineCountedUpTo) {
    lineNumber += std::count(contents.begin() + static_cast<std::ptrdiff_t>(lineCountedUpTo),
                             contents.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    lineCountedUpTo = offset;
  }
  return Describe() + ", line " + std::to_string(lineNumber);
}

// Called once the first token has failed as an integer, to give a more helpful message. A comma
// anywhere in the rest of the line decides it; without factors the line has no comma, so it must
// be exactly "row" or "column".
bool ResultFileReader::StartsWithCsvLine(const char* tokenStart) const {
  // The header line of a labelled result: a name, a comma, then "factor1", … (none for k = 0).
  const char* end = contents.data() + contents.size();
  const char* lineEnd = std::find(tokenStart, end, '\n');
  return std::find(tokenStart, lineEnd, ',') != lineEnd || std::string_view(tokenStart, static_cast<size_t>(lineEnd - tokenStart)) == "row" ||
         std::string_view(tokenStart, static_cast<size_t>(lineEnd - tokenStart)) == "column";
}

std::string ResultFileReader::QuoteToken(const char* tokenStart, const char* tokenEnd) {
  return TextEscaper::QuoteWithHexEscapes(std::string_view(tokenStart, static_cast<size_t>(tokenEnd - tokenStart)));
}

// Turns a 0-based value index into its place in the header's layout: with 3 values per line, index
// 7 gives 7 / 3 = 2 and 7 % 3 = 1, so row 3, factor 2. The zero check avoids a division by zero.
std::string ResultFileReader::DescribePosition(int64_t index) const {
  const int64_t line = headerNumValuesPerLine > 0 ? index / headerNumValuesPerLine : 0;
  const int64_t factor = headerNumValuesPerLine > 0 ? index % headerNumValuesPerLine : 0;
  // Counted from 1, as every reader's positions.
  return std::string(kind == Kind::Usage ? "row " : "column ") + std::to_string(line + 1) + ", factor " +
         std::to_string(factor + 1);
}

// Callers deal with EndOfFile and Ok themselves; every status other than OutOfRange is worded as a
// token that is no integer.
bool ResultFileReader::FailAtToken(TokenStatus status, const char* tokenStart, const char* tokenEnd,
                                   const std::string& expected) {
  if (status == TokenStatus::OutOfRange) {
    errorMessage = DescribeLine(tokenStart) + ": " + QuoteToken(tokenStart, tokenEnd) + " does not fit a 32-bit integer (" +
                   expected + ")";
  } else {
    errorMessage = DescribeLine(tokenStart) + ": expected an integer (" + expected + "), found " +
                   QuoteToken(tokenStart, tokenEnd);
  }
  return false;
}

// The three outputs and the header fields are set only after all checks pass, so a failed header
// leaves them unchanged.
bool ResultFileReader::ReadHeader(int32_t* numLines, int32_t* numValuesPerLine, int32_t* numScaleValues) {
  const char* const headerNames[3] = {
      kind == Kind::Usage ? "the number of rows n" : "the number of columns m", "the number of factors k",
      "the number of discrete values s"};
  int32_t header[3] = {0, 0, 0};
  for (int field = 0; field < 3; ++field) {
    const char* tokenStart;
    const char* tokenEnd;
    const TokenStatus status = NextToken(&header[field], &tokenStart, &tokenEnd);
    if (status == TokenStatus::EndOfFile) {
      errorMessage = Describe() + " ends before its header is complete: " + headerNames[field] +
                     " is missing (the file starts with " + (kind == Kind::Usage ? "n" : "m") + ", k and s)";
      return false;
    }
    if (status == TokenStatus::NotAnInteger && field == 0 && StartsWithCsvLine(tokenStart)) {
      errorMessage = Describe() + " is a labelled csv result file, which cannot be read back: give a result file in the " +
                     "text form (" + (kind == Kind::Usage ? "n" : "m") + ", k, s, then the values; --output-format text)";
      return false;
    }
    if (status != TokenStatus::Ok) return FailAtToken(status, tokenStart, tokenEnd, headerNames[field]);
  }
  // Zero is allowed for both counts; the file then has no values to follow.
  for (int field = 0; field < 2; ++field) {
    if (header[field] < 0) {
      errorMessage = Describe() + ": " + headerNames[field] + " is " + std::to_string(header[field]) +
                     "; it must not be negative";
      return false;
    }
  }
  if (header[2] < 2) {
    errorMessage = Describe() + ": " + headerNames[2] + " is " + std::to_string(header[2]) + "; it must be at least 2";
    return false;
  }
  headerNumLines = *numLines = header[0];
  headerNumValuesPerLine = *numValuesPerLine = header[1];
  headerNumScaleValues = *numScaleValues = header[2];
  return true;
}

bool ResultFileReader::ReadValues(std::vector<int32_t>* values) {
  // Widened before multiplying: two counts below 2^31 have a product below 2^62, which fits 64
  // bits.
  const int64_t numValues = static_cast<int64_t>(headerNumLines) * headerNumValuesPerLine;
  // Each value takes at least one digit and one separator (the last needs none), so the file
  // bounds how many there can be, whatever the header says.
  const int64_t numValuesTheFileCanHold = static_cast<int64_t>(contents.size() - cursor + 1) / 2;
  // After a failure the vector keeps the values accepted before the fault.
  values->clear();
  values->reserve(static_cast<size_t>(std::min(numValues, numValuesTheFileCanHold)));
  const std::string range = "0.." + std::to_string(headerNumScaleValues - 1);
  for (int64_t index = 0; index < numValues; ++index) {
    const char* tokenStart;
    const char* tokenEnd;
    int32_t value = 0;
    const TokenStatus status = NextToken(&value, &tokenStart, &tokenEnd);
    // The header guarantees s >= 2, so the range is never empty; with s = 3 the values 0, 1 and 2
    // pass.
    if (status == TokenStatus::Ok && value >= 0 && value < headerNumScaleValues) {
      values->push_back(value);
      continue;
    }
    if (status == TokenStatus::EndOfFile) {
      errorMessage = Describe() + " ends after " + std::to_string(index) + " of its " + std::to_string(numValues) +
                     " values (" + std::to_string(headerNumLines) + " lines of " +
                     std::to_string(headerNumValuesPerLine) + "); the value at " + DescribePosition(index) + " is missing";
      return false;
    }
    if (status == TokenStatus::Ok) {
      errorMessage = DescribeLine(tokenStart) + ": value " + std::to_string(value) + " at " + DescribePosition(index) +
                     " is outside " + range;
      return false;
    }
    return FailAtToken(status, tokenStart, tokenEnd, "the value at " + DescribePosition(index));
  }
  const char* tokenStart;
  const char* tokenEnd;
  int32_t ignored = 0;
  // Any further token is an error, whether or not it is an integer; trailing white space is
  // accepted.
  if (NextToken(&ignored, &tokenStart, &tokenEnd) != TokenStatus::EndOfFile) {
    errorMessage = DescribeLine(tokenStart) + ": " + QuoteToken(tokenStart, tokenEnd) + " follows the " +
                   std::to_string(numValues) + " values of the header's " + std::to_string(headerNumLines) +
                   " lines of " + std::to_string(headerNumValuesPerLine) + "; the file holds more than its header says";
    return false;
  }
  return true;
}
