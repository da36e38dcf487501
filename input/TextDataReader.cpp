/**
 * @file TextDataReader.cpp
 * @brief Token scanning over the fixed-size window, the per-value fast path and the messages.
 */
#include "input/TextDataReader.h"

#include <algorithm>
#include <immintrin.h>

#include "platform/TextEscaper.h"

namespace {

/// White space as the C locale's isspace sees it: blank, tab, line feed, vertical tab, form
/// feed, carriage return.
inline bool IsWhiteSpace(char character) {
  return character == ' ' || (character >= '\t' && character <= '\r');
}

inline bool IsDigit(char character) { return static_cast<unsigned char>(character - '0') < 10; }

/// Digits the fast path parses without an overflow check (9 decimal digits fit 32 bits).
constexpr int64_t kMaxShortDecimalDigits = 9;

/// Bytes the fast path leaves at the window's end for the general path (a 9-digit token, the
/// byte after it and slack).
constexpr int64_t kFastPathMarginBytes = 16;

/// Bytes of a bad token quoted in a message; a longer token is cut and marked with "...".
constexpr int64_t kMaxShownTokenBytes = 40;

/// Values per segment handed to a sink: 16 KB of values, small enough to stay in the first-level
/// cache with the window, large enough that the call per segment does not show.
constexpr int64_t kValuesPerSegment = 4096;

/// The usual token, parsed without a call: up to nine decimal digits (so no overflow) followed by
/// white space or the end of the data. Returns the end of the digits, or nullptr when the token at
/// `position` is anything else (it then takes the general path). The caller guarantees that
/// position + 9 < end unless `end` is the end of the data.
inline const char* ParseShortDecimal(const char* position, const char* end, uint32_t* value) {
  if (position == end || !IsDigit(*position)) return nullptr;
  uint32_t parsed = static_cast<uint32_t>(*position - '0');
  const char* digitsEnd = position + 1;
  while (digitsEnd < end && IsDigit(*digitsEnd)) {
    if (digitsEnd - position == kMaxShortDecimalDigits) return nullptr;
    parsed = parsed * 10 + static_cast<uint32_t>(*digitsEnd - '0');
    ++digitsEnd;
  }
  if (digitsEnd < end && !IsWhiteSpace(*digitsEnd)) return nullptr;
  *value = parsed;
  return digitsEnd;
}

}  // namespace

namespace {

/// Discards the values: the check pass over a text file too short for its header.
class DiscardingSink : public DataValueSink {
 public:
  void AcceptRowSegment(int64_t, int64_t, const int32_t*, int64_t) override {}
};

}  // namespace

TextDataReader::TextDataReader(const char* fileName, int32_t numLevels)
    : fileName(fileName),
      numLevels(numLevels),
      source(fileName),
      firstValueOffset(0),
      headerNumRows(0),
      headerNumCols(0),
      headerNumScaleValues(0),
      numValuesInMatrix(0),
      numValuesRead(0),
      rewindDisabled(false),
      keepValuesForRewind(false),
      replaying(false),
      failed(false) {}

TextDataReader::~TextDataReader() = default;

bool TextDataReader::Open() {
  if (!source.Open()) {
    errorMessage = source.GetErrorMessage();
    return false;
  }
  window = std::make_unique<InputBuffer>(&source);
  if (window->Refill(window->cursor) < 0) {
    errorMessage = source.GetErrorMessage();
    failed = true;
    return false;
  }
  return true;
}

void TextDataReader::DisableRewind() {
  rewindDisabled = true;
  keepValuesForRewind = false;
  keptValues = std::vector<int32_t>();
}

TextDataReader::TokenStatus TextDataReader::NextInteger(int32_t* value, TokenView* token) {
  InputBuffer& w = *window;
  for (;;) {
    while (w.cursor < w.end && IsWhiteSpace(*w.cursor)) ++w.cursor;
    if (w.cursor < w.end) break;
    if (w.atEnd) return TokenStatus::EndOfFile;
    if (w.Refill(w.cursor) < 0) return TokenStatus::ReadError;
  }

  // The token is scanned byte by byte with the rules of std::from_chars for int32 after an
  // optional '+' that is skipped when a digit or anything but '-' follows it; the window may be
  // refilled in the middle, since only the scan state and the first bytes are kept.
  enum class Phase { Start, AfterPlus, AfterMinus, Digits, Bad };
  Phase phase = Phase::Start;
  bool negative = false;
  bool overflow = false;
  uint64_t magnitude = 0;
  int64_t length = 0;
  const char* tokenStart = w.cursor;
  token->line = 0;
  token->start = tokenStart;
  token->shownBytes.clear();
  for (;;) {
    const char* position = w.cursor;
    while (position < w.end && !IsWhiteSpace(*position)) {
      const char character = *position++;
      if (length <= kMaxShownTokenBytes) token->shownBytes += character;
      ++length;
      switch (phase) {
        case Phase::Start:
          phase = character == '+' ? Phase::AfterPlus
                  : character == '-' ? (negative = true, Phase::AfterMinus)
                  : IsDigit(character) ? (magnitude = static_cast<uint64_t>(character - '0'), Phase::Digits)
                                       : Phase::Bad;
          break;
        case Phase::AfterPlus:
        case Phase::AfterMinus:
          phase = IsDigit(character) ? (magnitude = static_cast<uint64_t>(character - '0'), Phase::Digits) : Phase::Bad;
          break;
        case Phase::Digits:
          if (!IsDigit(character)) {
            if (!overflow) phase = Phase::Bad;
          } else if (!overflow) {
            magnitude = magnitude * 10 + static_cast<uint64_t>(character - '0');
            overflow = magnitude > (negative ? 2147483648ULL : 2147483647ULL);
          }
          break;
        case Phase::Bad:
          break;
      }
      // A bad token's message is settled once its first bytes are known: stop there, so an
      // endless run of garbage (a device of zeros) is not read to its end.
      if ((phase == Phase::Bad || overflow) && length > kMaxShownTokenBytes) {
        w.cursor = position;
        if (token->line == 0) token->line = w.LineAt(tokenStart);
        return overflow ? TokenStatus::OutOfRange : TokenStatus::NotAnInteger;
      }
    }
    w.cursor = position;
    if (position < w.end || w.atEnd) break;
    // The token runs into the end of the window: note its line before its start leaves.
    if (token->line == 0) token->line = w.LineAt(tokenStart);
    if (w.Refill(w.cursor) < 0) return TokenStatus::ReadError;
    tokenStart = w.cursor;
  }
  if (phase == Phase::Digits && !overflow) {
    *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return TokenStatus::Ok;
  }
  if (token->line == 0) token->line = w.LineAt(tokenStart);
  return overflow ? TokenStatus::OutOfRange : TokenStatus::NotAnInteger;
}

int64_t TextDataReader::LineOf(const TokenView& token) const {
  return token.line != 0 ? token.line : window->LineAt(token.start);
}

std::string TextDataReader::DescribeLine(int64_t line) const {
  return "data file '" + fileName + "', line " + std::to_string(line);
}

std::string TextDataReader::QuoteToken(const std::string& shownBytes) {
  return TextEscaper::QuoteWithHexEscapes(shownBytes, {static_cast<size_t>(kMaxShownTokenBytes), true, false});
}

bool TextDataReader::FailAtToken(TokenStatus status, const TokenView& token, const std::string& whatWasExpected) {
  failed = true;
  if (status == TokenStatus::ReadError) {
    errorMessage = source.GetErrorMessage();
  } else if (status == TokenStatus::OutOfRange) {
    errorMessage = DescribeLine(token.line) + ": " + QuoteToken(token.shownBytes) +
                   " does not fit a 32-bit integer (" + whatWasExpected + ")";
  } else {
    errorMessage = DescribeLine(token.line) + ": expected an integer (" + whatWasExpected + "), found " +
                   QuoteToken(token.shownBytes);
  }
  return false;
}

bool TextDataReader::ReadHeader(int32_t* numRows, int32_t* numCols, int32_t* numScaleValues) {
  static const char* const headerNames[3] = {"the number of rows n", "the number of columns m",
                                             "the number of discrete values s"};
  if (failed) return false;
  int32_t header[3] = {0, 0, 0};
  for (int field = 0; field < 3; ++field) {
    TokenView token;
    TokenStatus status = NextInteger(&header[field], &token);
    if (status == TokenStatus::EndOfFile) {
      failed = true;
      errorMessage = "data file '" + fileName + "' ends before its header is complete: " +
                     headerNames[field] + " is missing (the file starts with n, m and s)";
      return false;
    }
    if (status != TokenStatus::Ok) return FailAtToken(status, token, headerNames[field]);
  }
  headerNumRows = *numRows = header[0];
  headerNumCols = *numCols = header[1];
  headerNumScaleValues = *numScaleValues = header[2];
  numValuesInMatrix = header[0] > 0 && header[1] > 0 ? static_cast<int64_t>(header[0]) * header[1] : 0;
  numValuesRead = 0;
  firstValueOffset = window->OffsetOf(window->cursor);
  // Regular files, compressed or not, can be read again; anything else keeps its values.
  keepValuesForRewind = !rewindDisabled && !source.HasKnownPlainSize() && !(source.IsCompressed() && source.IsRegularFile());
  return true;
}

bool TextDataReader::ReadShape(int64_t* numRows, int64_t* numCols, int32_t* numScaleValues) {
  int32_t n = 0, m = 0, s = 0;
  if (!ReadHeader(&n, &m, &s)) return false;
  if (numLevels > 0 && numLevels != s) {
    failed = true;
    errorMessage = "data file '" + fileName + "' has s = " + std::to_string(s) + " in its header, but --levels gives " +
                   std::to_string(numLevels);
    return false;
  }
  *numRows = n;
  *numCols = m;
  *numScaleValues = s;
  return true;
}

bool TextDataReader::ReadValues(DataValueSink* sink) {
  if (!HeaderFitsInFile() && IsRegularPlainFile()) {
    // Too short for its header: the check pass ends at the first missing (or earlier bad) value.
    DiscardingSink discard;
    ReadSegments(&discard);
    return false;
  }
  if (!ReadSegments(sink)) return false;
  if (!source.ReadToEnd()) {
    failed = true;
    errorMessage = source.GetErrorMessage();
    return false;
  }
  return true;
}

bool TextDataReader::HeaderFitsInFile() const {
  if (!source.HasKnownPlainSize()) return false;
  if (numValuesInMatrix == 0) return true;
  return source.GetFileSize() - firstValueOffset >= 2 * numValuesInMatrix - 1;
}

bool TextDataReader::RewindToFirstValue() {
  if (keepValuesForRewind) {
    replaying = true;
    numValuesRead = 0;
    return true;
  }
  if (!source.Rewind()) {
    errorMessage = source.GetErrorMessage();
    failed = true;
    return false;
  }
  window->Reset();
  failed = false;
  if (window->Refill(window->cursor) < 0) {
    errorMessage = source.GetErrorMessage();
    failed = true;
    return false;
  }
  // The header was read once; read it again to step over it.
  for (int field = 0; field < 3; ++field) {
    int32_t ignored = 0;
    TokenView token;
    TokenStatus status = NextInteger(&ignored, &token);
    if (status != TokenStatus::Ok) {
      if (status == TokenStatus::ReadError) {
        errorMessage = source.GetErrorMessage();
      } else {
        errorMessage = "data file '" + fileName + "' changed while it was being read";
      }
      failed = true;
      return false;
    }
  }
  numValuesRead = 0;
  return true;
}

bool TextDataReader::ReadValue(int32_t* value) {
  if (replaying) {
    if (numValuesRead < static_cast<int64_t>(keptValues.size())) {
      *value = keptValues[static_cast<size_t>(numValuesRead++)];
      return true;
    }
    replaying = false;  // the first pass stopped here; the stream goes on from this value
  }
  // Hot path, kept free of the message building below: a short decimal in range, with enough
  // bytes left in the window (or the data's end in sight) to see where it ends.
  InputBuffer& w = *window;
  if (numValuesRead < numValuesInMatrix && !failed) {
    const char* position = w.cursor;
    const char* end = w.end;
    while (position < end && IsWhiteSpace(*position)) ++position;
    if (end - position > kMaxShortDecimalDigits || w.atEnd) {
      uint32_t shortValue = 0;
      const char* digitsEnd = ParseShortDecimal(position, end, &shortValue);
      if (digitsEnd != nullptr && static_cast<int64_t>(shortValue) < headerNumScaleValues) {
        // The character after the digits is white space or the end; step over it now, which
        // saves the next call one round of its white-space loop.
        w.cursor = digitsEnd < end ? digitsEnd + 1 : digitsEnd;
        *value = static_cast<int32_t>(shortValue);
        ++numValuesRead;
        if (keepValuesForRewind) keptValues.push_back(*value);
        return true;
      }
    }
    w.cursor = position;
  }
  return ReadValueOrDescribeFailure(value);
}

__attribute__((noinline)) bool TextDataReader::ReadValueOrDescribeFailure(int32_t* value) {
  if (failed) return false;
  if (numValuesRead >= numValuesInMatrix) {
    errorMessage = "data file '" + fileName + "': all " + std::to_string(numValuesInMatrix) +
                   " data values have been read (" + std::to_string(headerNumRows) + " rows of " +
                   std::to_string(headerNumCols) + ")";
    return false;
  }
  TokenView token;
  int32_t parsed = 0;
  TokenStatus status = NextInteger(&parsed, &token);
  if (status == TokenStatus::Ok && parsed >= 0 && parsed < headerNumScaleValues) {
    *value = parsed;
    ++numValuesRead;
    if (keepValuesForRewind) keptValues.push_back(*value);
    return true;
  }
  if (status == TokenStatus::NotAnInteger && missingToken && token.shownBytes == *missingToken) {
    *value = DataValueSink::kMissingValue;
    ++numValuesRead;
    if (keepValuesForRewind) keptValues.push_back(*value);
    return true;
  }
  // Failure: only now is the matrix position of the value worked out.
  failed = true;
  int64_t row = headerNumCols > 0 ? numValuesRead / headerNumCols : 0;
  int64_t col = headerNumCols > 0 ? numValuesRead % headerNumCols : 0;
  std::string position = DescribeCell(row, col);
  if (status == TokenStatus::Ok) {
    errorMessage = DescribeLine(LineOf(token)) + ": value " + std::to_string(parsed) + " at " + position +
                   " is outside 0.." + std::to_string(headerNumScaleValues - 1);
    return false;
  }
  if (status == TokenStatus::EndOfFile) {
    errorMessage = "data file '" + fileName + "' ends after " + std::to_string(numValuesRead) + " of its " +
                   std::to_string(static_cast<int64_t>(headerNumRows) * headerNumCols) + " data values (" +
                   std::to_string(headerNumRows) + " rows of " + std::to_string(headerNumCols) +
                   "); the value at " + position + " is missing";
    return false;
  }
  return FailAtToken(status, token, "data value at " + position);
}

int64_t TextDataReader::ReadShortValuesInWindow(int32_t* values, int64_t count) {
  // The window ends in a NUL sentinel, which is neither white space nor a digit, so the scans
  // below stop at the window's end without a bound check; every token must start at least
  // kFastPathMarginBytes before it, so that it and the byte after it are inside the window.
  InputBuffer& w = *window;
  const char* position = w.cursor;
  const char* safeEnd = w.end - kFastPathMarginBytes;
  const uint32_t numScaleValues = static_cast<uint32_t>(headerNumScaleValues);
  int64_t numRead = 0;
  // Eight one-digit values with one white-space byte after each, checked and widened in one go.
  const __m128i zeroDigit = _mm_set1_epi8('0');
  const __m128i largestDigit = _mm_set1_epi8(static_cast<char>(std::min<uint32_t>(numScaleValues, 10) - 1));
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i four = _mm_set1_epi8(4);
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i evenLanes = _mm_set1_epi16(0x00ff);
  const __m128i evenBytes = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  while (numRead < count && position < safeEnd) {
    while (IsWhiteSpace(*position)) ++position;
    if (position >= safeEnd) break;
    while (count - numRead >= 8 && safeEnd - position >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position));
      const __m128i digits = _mm_sub_epi8(bytes, zeroDigit);
      const __m128i isValue = _mm_cmpeq_epi8(_mm_min_epu8(digits, largestDigit), digits);
      const __m128i controlOffset = _mm_sub_epi8(bytes, nine);  // '\t'..'\r' become 0..4
      const __m128i isWhiteSpace =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(_mm_min_epu8(controlOffset, four), controlOffset));
      const __m128i laneOk = _mm_or_si128(_mm_and_si128(isValue, evenLanes), _mm_andnot_si128(evenLanes, isWhiteSpace));
      if (_mm_movemask_epi8(laneOk) != 0xffff) break;
      const __m128i packed = _mm_shuffle_epi8(digits, evenBytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(values + numRead), _mm_cvtepu8_epi32(packed));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(values + numRead + 4), _mm_cvtepu8_epi32(_mm_srli_si128(packed, 4)));
      numRead += 8;
      position += 16;
    }
    if (numRead == count) break;
    while (IsWhiteSpace(*position)) ++position;
    if (position >= safeEnd) break;
    uint32_t parsed = static_cast<uint32_t>(*position - '0');
    if (parsed >= 10) break;
    if (IsWhiteSpace(position[1])) {  // one digit, the usual case
      if (parsed >= numScaleValues) break;
      values[numRead++] = static_cast<int32_t>(parsed);
      position += 2;
      continue;
    }
    const char* digits = position;
    const char* digitsEnd = position + 1;
    while (IsDigit(*digitsEnd) && digitsEnd - digits < kMaxShortDecimalDigits) {
      parsed = parsed * 10 + static_cast<uint32_t>(*digitsEnd - '0');
      ++digitsEnd;
    }
    if (!IsWhiteSpace(*digitsEnd) || parsed >= numScaleValues) break;
    values[numRead++] = static_cast<int32_t>(parsed);
    position = digitsEnd + 1;
  }
  w.cursor = position;
  numValuesRead += numRead;
  return numRead;
}

bool TextDataReader::ReadRemainingValues(DataValueSink* sink) { return ReadSegments(sink); }

inline bool TextDataReader::ReadSegments(DataValueSink* sink) {
  int32_t segment[kValuesPerSegment];
  const bool useFastPath = !keepValuesForRewind && !replaying && headerNumScaleValues > 0;
  while (numValuesRead < numValuesInMatrix) {
    const int64_t row = numValuesRead / headerNumCols;
    const int64_t firstColumn = numValuesRead % headerNumCols;
    const int64_t count = std::min<int64_t>(kValuesPerSegment, headerNumCols - firstColumn);
    int64_t i = 0;
    while (i < count) {
      if (useFastPath && !failed) i += ReadShortValuesInWindow(segment + i, count - i);
      if (i == count) break;
      // Anything else (a window end, a long or bad token): one value the general way.
      if (!ReadValue(&segment[i])) {
        if (i > 0) sink->AcceptRowSegment(row, firstColumn, segment, i);
        return false;
      }
      ++i;
    }
    sink->AcceptRowSegment(row, firstColumn, segment, count);
  }
  return !failed;
}
