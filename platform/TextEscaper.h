/**
 * @file TextEscaper.h
 * @brief Makes text from the command line or a data file safe to print inside a one-line message.
 *
 * A file name may hold any byte but '/' and NUL: a line feed would split a message over two
 * lines, an escape character would reach the terminal as a control sequence. Every C0 control
 * character (0x00-0x1f), DEL (0x7f) and every C1 control character written in UTF-8 (U+0080 to
 * U+009F, the byte pairs c2 80 to c2 9f) is replaced by a backslash escape: \t, \n and \r by
 * name, the others as three octal digits per byte (\033 for escape, \302\233 for U+009B). All
 * other bytes, UTF-8 letters included, pass unchanged, so an ordinary name prints as before.
 *
 * A token quoted from a data or result file, or from the environment, is shown differently: in
 * single quotes, printable ASCII (0x20-0x7e) as it is and every other byte as \xHH (two
 * lower-case hex digits), cut to a bounded length and marked with "..." when it was longer, so a
 * field of binary garbage still gives a short one-line message.
 */
#ifndef PLATFORM_TEXT_ESCAPER_H
#define PLATFORM_TEXT_ESCAPER_H

#include <string>
#include <string_view>

class TextEscaper {
 public:
  virtual ~TextEscaper();

  /// `text` with its control characters escaped as described above.
  static std::string EscapeControlCharacters(std::string_view text);

  /// How QuoteWithHexEscapes cuts a token and which bytes besides the unprintable it escapes.
  struct HexQuoting {
    /// The longest token shown; a token of more bytes is cut and followed by "...".
    size_t maxLength = 40;
    /// true: bytes are shown while fewer than maxLength characters are shown (an escape counts
    /// its four); false: the first maxLength bytes are shown, whatever their escapes take.
    bool limitCountsShownCharacters = true;
    /// Also escape the quote and the backslash, so that the quoted text reads back unambiguously.
    bool escapeQuoteAndBackslash = false;
  };

  /// `bytes` in single quotes with \xHH escapes, as described above.
  static std::string QuoteWithHexEscapes(std::string_view bytes, const HexQuoting& rules);
  static std::string QuoteWithHexEscapes(std::string_view bytes) { return QuoteWithHexEscapes(bytes, HexQuoting{}); }
};

#endif
