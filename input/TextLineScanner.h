/**
 * @file TextLineScanner.h
 * @brief Line-oriented scanning of short fields, for the CSV/TSV and MatrixMarket readers.
 *
 * Works on an InputBuffer window and counts lines itself (every line feed passes through
 * Advance). Fields are short (a number), so a field is kept whole in the window: at most
 * kMaxFieldBytes bytes, a longer one is reported by its first bytes. Blanks are ' ', '\r' and,
 * unless the tab is the separator, '\t'.
 */
#ifndef INPUT_TEXT_LINE_SCANNER_H
#define INPUT_TEXT_LINE_SCANNER_H

#include <charconv>
#include <cstdint>
#include <system_error>
#include <string>
#include <string_view>

#include "input/InputBuffer.h"
#include "platform/TextEscaper.h"

class TextLineScanner {
 public:
  /// Longest field accepted: 64 bytes hold any integer with plenty of leading zeros.
  static constexpr int64_t kMaxFieldBytes = 64;
  static constexpr int kEndOfData = -1;  ///< Peek at the end of the data
  static constexpr int kReadError = -2;  ///< Peek after a read error (source message set)

  /// `separator` is ',' or '\t' for delimited files, 0 when fields are separated by blanks.
  TextLineScanner(InputBuffer* window, char separator) : window(window), separator(separator) {}

  /// The next byte (0..255), kEndOfData or kReadError; refills the window when it is empty.
  int Peek() {
    if (window->cursor < window->end) return static_cast<unsigned char>(*window->cursor);
    while (!window->atEnd) {
      if (window->Refill(window->cursor) < 0) return kReadError;
      if (window->cursor < window->end) return static_cast<unsigned char>(*window->cursor);
    }
    return kEndOfData;
  }

  /// Steps over the byte Peek returned (which must be a byte), counting line feeds.
  void Advance() {
    if (*window->cursor == '\n') ++line;
    ++window->cursor;
  }

  bool IsBlank(int character) const {
    return character == ' ' || character == '\r' || (character == '\t' && separator != '\t');
  }

  /// Skips blanks; returns the byte after them as Peek does.
  int SkipBlanks() {
    int character = Peek();
    while (character >= 0 && IsBlank(character)) {
      Advance();
      character = Peek();
    }
    return character;
  }

  /// Skips to just after the next line feed (or to the end of the data).
  int SkipRestOfLine() {
    int character = Peek();
    while (character >= 0 && character != '\n') {
      Advance();
      character = Peek();
    }
    if (character == '\n') Advance();
    return character;
  }

  /// Reads the field at the cursor: the bytes up to a blank, the separator, a line feed or the
  /// end of the data. Returns false when it is longer than kMaxFieldBytes (then `field` holds
  /// its first kMaxFieldBytes + 1 bytes and the cursor stays inside the field) or on a read
  /// error.
  bool NextField(std::string* field) {
    field->clear();
    for (;;) {
      const int character = Peek();
      if (character == kReadError) return false;
      if (character == kEndOfData || character == '\n' || IsBlank(character) ||
          (separator != 0 && character == separator)) {
        return static_cast<int64_t>(field->size()) <= kMaxFieldBytes;
      }
      // Past the limit the field is an error whatever follows: stop reading there, so an
      // endless field (a device of zeros) is not read to its end.
      if (static_cast<int64_t>(field->size()) > kMaxFieldBytes) return false;
      field->push_back(static_cast<char>(character));
      Advance();
    }
  }

  enum class FieldStatus { Ok, NotAnInteger, OutOfRange };

  /// Parses a whole field as a decimal integer with an optional sign ('+' or '-') that fits 64
  /// bits.
  static FieldStatus ParseInteger(const std::string& field, int64_t* value) {
    const char* begin = field.data();
    const char* end = begin + field.size();
    if (begin < end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
    const std::from_chars_result conversion = std::from_chars(begin, end, *value, 10);
    if (conversion.ec == std::errc::result_out_of_range) return FieldStatus::OutOfRange;
    if (conversion.ec != std::errc() || conversion.ptr != end) return FieldStatus::NotAnInteger;
    return FieldStatus::Ok;
  }

  /// The field in single quotes for a message: printable bytes as they are, others as \xNN,
  /// cut after 40 characters with "...".
  static std::string Quote(const std::string& field) { return TextEscaper::QuoteWithHexEscapes(field); }

  InputBuffer* window;  ///< the bytes; not owned
  char separator;       ///< ',' or '\t', or 0 for blank-separated fields
  int64_t line = 1;     ///< 1-based line of the cursor
};

#endif
