/**
 * @file TextDataReader.h
 * @brief Streams the text data file shared by both factorizers.
 *
 * Format: a sequence of decimal integers separated by any white space: n (rows), m (columns),
 * s (number of discrete values), then the n·m values row by row, each in 0..s-1. Reading stops
 * right after the n·m-th value: what follows is never read.
 *
 * The file (or "-", standard input; gzip-compressed or not, see InputByteSource) is parsed in
 * place in a fixed-size window (InputBuffer), token by token: a token is a maximal run of
 * non-white-space bytes and must be an optional sign followed by decimal digits that fit a
 * signed 32-bit integer. Nothing of the text is kept. Every failure produces one message naming
 * the file and, where it helps, the line and the matrix position; line numbers are counted per
 * window, off the per-value path.
 *
 * Ways to read the values: ReadValue one at a time (with RewindToFirstValue for a second
 * pass); ReadRemainingValues, which hands them in row segments to a DataValueSink in one pass;
 * and, as a DataReader, ReadShape and ReadValues, which add the checks of the whole file: a
 * regular file too short for its header is refused before any value reaches the sink, and a
 * compressed file is read to its end so that its gzip trailers are checked.
 */
#ifndef INPUT_TEXT_DATA_READER_H
#define INPUT_TEXT_DATA_READER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/DataReader.h"
#include "input/DataValueSink.h"
#include "input/InputBuffer.h"
#include "input/InputByteSource.h"

class TextDataReader : public DataReader {
 public:
  /// Remembers the path ("-" for standard input) and the number of levels the header's s must
  /// equal (0: any); nothing is opened yet.
  explicit TextDataReader(const char* fileName, int32_t numLevels = 0);
  virtual ~TextDataReader();

  TextDataReader(const TextDataReader&) = delete;
  TextDataReader& operator=(const TextDataReader&) = delete;

  /// Opens the file. False (with the message set) when it cannot be opened or read.
  bool Open();

  /// The source the bytes come from, for its stop flag (InputByteSource::SetStopFlag).
  InputByteSource* GetSource() { return &source; }

  /// DataReader: ReadHeader, and a given number of levels must equal the header's s.
  bool ReadShape(int64_t* numRows, int64_t* numCols, int32_t* numScaleValues) override;
  bool ShapeFitsInInput() const override { return HeaderFitsInFile(); }
  /// DataReader: ReadRemainingValues with the checks of the whole file (see the file comment).
  bool ReadValues(DataValueSink* sink) override;
  /// A token equal to `token` is delivered as DataValueSink::kMissingValue. Before ReadValues.
  void SetMissingToken(const std::string& token) { missingToken = token; }
  int64_t GetHeldBytes() const override { return 0; }
  int64_t GetHeldBytesPerValue() const override { return 0; }

  /// Reads n, m and s. Only checks that three integers are there; their ranges are the
  /// business of InputLimitChecker.
  bool ReadHeader(int32_t* numRows, int32_t* numCols, int32_t* numScaleValues);

  /// True when the file is known to have room for the n·m values the header announces: a
  /// regular uncompressed file with at least 2·n·m - 1 bytes after the header (each value takes
  /// a digit and a separator). False for pipes, standard input and compressed files, whose size
  /// is unknown, and for files that are too short. Must follow a successful ReadHeader.
  bool HeaderFitsInFile() const;

  /// True for a regular file read as it is (not compressed): its size bounds what it holds.
  bool IsRegularPlainFile() const { return source.HasKnownPlainSize(); }

  /// Reads the next data value and checks it lies in 0..s-1 (s from the header). Must follow a
  /// successful ReadHeader; at most n·m calls succeed, a further one fails with a message.
  bool ReadValue(int32_t* value);

  /// Reads every value not read yet and hands them to `sink` in row segments. False with the
  /// message set at the first bad value (the sink has then seen only the values before it).
  bool ReadRemainingValues(DataValueSink* sink);

  /// Goes back to the first data value, so the values can be read again (a program may check
  /// every value before it allocates by the header's sizes, then store them). Regular files are
  /// read again; for pipes and standard input the values of the first pass are kept (4 bytes
  /// each) unless DisableRewind was called. Must follow a successful ReadHeader. False with the
  /// message set when the file cannot be read again.
  bool RewindToFirstValue();

  /// Declares that RewindToFirstValue will not be called, so nothing is kept for it. Call
  /// before the first value is read.
  void DisableRewind();

  /// The message of the last failure, without a program-name prefix.
  const std::string& GetErrorMessage() const override { return errorMessage; }

 private:
  enum class TokenStatus { Ok, EndOfFile, NotAnInteger, OutOfRange, ReadError };

  /// What a failed token looked like: its first bytes for the message and its line.
  struct TokenView {
    std::string shownBytes;   ///< the first kMaxShownTokenBytes + 1 bytes at most
    int64_t line = 0;         ///< 1-based line of its first byte, 0 while not worked out
    const char* start = nullptr;  ///< its first byte, while it is still in the window (line 0)
  };

  TokenStatus NextInteger(int32_t* value, TokenView* token);
  /// The one-pass loop of ReadRemainingValues, inlined into its callers, so that its segment
  /// buffer sits in their frame (ReadValues reads in one frame, as a direct caller would).
  inline bool ReadSegments(DataValueSink* sink) __attribute__((always_inline));
  /// ReadValue for every token but a short in-range decimal, with the failure messages.
  bool ReadValueOrDescribeFailure(int32_t* value);
  /// Parses values straight from the window into `values` while they are short in-range
  /// decimals well inside the window; returns how many (0..count), stopping at anything else.
  int64_t ReadShortValuesInWindow(int32_t* values, int64_t count);
  std::string DescribeLine(int64_t line) const;
  /// The token's line, worked out from the window when the scan did not need it.
  int64_t LineOf(const TokenView& token) const;
  static std::string QuoteToken(const std::string& shownBytes);
  bool FailAtToken(TokenStatus status, const TokenView& token, const std::string& whatWasExpected);

  std::string fileName;          ///< path as given on the command line
  int32_t numLevels;             ///< the s the header must give, 0 for any
  std::optional<std::string> missingToken;  ///< a token read as a missing cell, none when not given
  InputByteSource source;        ///< the file's bytes, inflated when compressed
  std::unique_ptr<InputBuffer> window;  ///< the fixed-size parse window, made by Open
  int64_t firstValueOffset;      ///< text offset right after the header
  int32_t headerNumRows;         ///< n from the header, 0 until read
  int32_t headerNumCols;         ///< m from the header, 0 until read
  int32_t headerNumScaleValues;  ///< s from the header, 0 until read
  int64_t numValuesInMatrix;     ///< n·m from the header (0 when either is negative)
  int64_t numValuesRead;         ///< data values returned so far
  bool rewindDisabled;           ///< DisableRewind was called
  bool keepValuesForRewind;      ///< the source cannot be read twice: record the first pass
  bool replaying;                ///< a rewound pipe: values come from keptValues
  std::vector<int32_t> keptValues;  ///< the first pass's values of a pipe, for one rewind
  bool failed;                   ///< a failure happened; every later read fails with its message
  std::string errorMessage;      ///< text of the last failure
};

#endif
