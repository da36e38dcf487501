/**
 * @file TextEscaper.cpp
 * @brief Backslash escapes for control characters in message text.
 */
#include "platform/TextEscaper.h"

namespace {

/// First and last continuation byte after 0xc2 that encode the C1 controls U+0080..U+009F.
constexpr unsigned char kUtf8C1Lead = 0xc2;
constexpr unsigned char kUtf8C1First = 0x80;
constexpr unsigned char kUtf8C1Last = 0x9f;
/// DEL, the one control character above the C0 range.
constexpr unsigned char kDelete = 0x7f;

// Three digits are written even for small values, so a digit that follows in the text can't be
// read as part of the escape. Byte 0x9b is 155: 155 >> 6 gives 2, (155 >> 3) & 7 gives 3 and 155 &
// 7 gives 3, hence \233.
void AppendOctal(std::string* out, unsigned char byte) {
  out->push_back('\\');
  out->push_back(static_cast<char>('0' + ((byte >> 6) & 7)));
  out->push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
  out->push_back(static_cast<char>('0' + (byte & 7)));
}

}  // namespace

TextEscaper::~TextEscaper() = default;

std::string TextEscaper::EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    // The bound check keeps the look-ahead inside the text. A 0xc2 at the end, or one before a
    // byte above 0x9f (c2 a9, for example), falls through and is copied as an ordinary byte.
    if (byte == kUtf8C1Lead && at + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[at + 1]);
      if (next >= kUtf8C1First && next <= kUtf8C1Last) {
        AppendOctal(&out, byte);
        AppendOctal(&out, next);
        // Steps over the second byte of the pair, which would otherwise be handled again on its
        // own.
        ++at;
        continue;
      }
    }
    if (byte >= 0x20 && byte != kDelete) {
      out.push_back(static_cast<char>(byte));
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else {
      AppendOctal(&out, byte);
    }
  }
  return out;
}

std::string TextEscaper::QuoteWithHexEscapes(std::string_view bytes, const HexQuoting& rules) {
  static const char* const kHexDigits = "0123456789abcdef";
  std::string shown = "'";
  for (size_t at = 0; at < bytes.size(); ++at) {
    // The 1 subtracted is the opening quote. The test comes before the append, so the last escape
    // may overshoot: with a limit of 40 and 39 characters shown, one more \xHH makes 43.
    if (rules.limitCountsShownCharacters ? shown.size() - 1 >= rules.maxLength : at >= rules.maxLength) break;
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    const bool plain = byte >= 0x20 && byte < kDelete && !(rules.escapeQuoteAndBackslash && (byte == '\\' || byte == '\''));
    if (plain) {
      shown.push_back(static_cast<char>(byte));
    } else {
      shown += "\\x";
      shown.push_back(kHexDigits[byte >> 4]);
      shown.push_back(kHexDigits[byte & 15]);
    }
  }
  if (bytes.size() > rules.maxLength) shown += "...";
  return shown + "'";
}
