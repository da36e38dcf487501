/**
 * @file ResultFileWriter.cpp
 * @brief Buffered formatting of a result file's header and value lines into its output file.
 */
#include "output/ResultFileWriter.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "output/ResultLabels.h"
#include "output/ResultValueSource.h"

namespace {

/// Bytes collected before the buffer is handed to the file.
constexpr size_t kOutputBufferBytes = 1 << 20;
/// Values 0..kMaxTabulatedValue-1 are copied from a table of their text (16 bytes each, so at
/// most 64 KB for a scale of 4096 values or more); larger values are converted one by one.
constexpr int32_t kMaxTabulatedValue = 4096;
/// Bytes per table entry: the longest value text (sign, 10 digits) and its blank fit.
constexpr size_t kTableEntryBytes = 16;
/// Values below this have a one-digit text.
constexpr int32_t kNumDecimalDigits = 10;
/// Values formatted between two checks of the buffer's fill.
constexpr int32_t kValuesPerChunk = 1024;
/// Room after the buffer's limit for the header numbers and a line end.
constexpr size_t kOutputBufferSlack = 64;

/// The text "v " of every value of the scale below kMaxTabulatedValue, kTableEntryBytes apart.
class ValueTexts {
 public:
  explicit ValueTexts(int32_t numScaleValues)
      : numTabulated(numScaleValues < kMaxTabulatedValue ? (numScaleValues > 0 ? numScaleValues : 0) : kMaxTabulatedValue),
        singleDigitScale(numScaleValues <= kNumDecimalDigits),
        texts(static_cast<size_t>(numTabulated) * kTableEntryBytes, ' '),
        lengths(static_cast<size_t>(numTabulated)) {
    for (int32_t value = 0; value < numTabulated; ++value) {
      char* entry = texts.data() + static_cast<size_t>(value) * kTableEntryBytes;
      char* end = std::to_chars(entry, entry + kTableEntryBytes, value).ptr;
      *end = ' ';
      lengths[static_cast<size_t>(value)] = static_cast<uint8_t>(end + 1 - entry);
    }
  }

  /// Writes "v " for each of `count` values at `out` (room for kTableEntryBytes per value);
  /// returns the end of what was written.
  char* Format(const int32_t* values, int32_t count, char* out) const {
    int32_t position = 0;
    if (singleDigitScale) {
      // Single-digit scales (the usual case): two bytes per value, no table.
      for (; position < count; ++position) {
        const uint32_t value = static_cast<uint32_t>(values[position]);
        if (value >= static_cast<uint32_t>(kNumDecimalDigits)) break;  // out of scale: the general loop below
        out[0] = static_cast<char>('0' + value);
        out[1] = ' ';
        out += 2;
      }
    }
    for (; position < count; ++position) {
      const int32_t value = values[position];
      if (value >= 0 && value < numTabulated) {
        std::memcpy(out, texts.data() + static_cast<size_t>(value) * kTableEntryBytes, kTableEntryBytes);
        out += lengths[static_cast<size_t>(value)];
      } else {
        out = std::to_chars(out, out + kTableEntryBytes, value).ptr;
        *out++ = ' ';
      }
    }
    return out;
  }

 private:
  int32_t numTabulated;          ///< values with a table entry
  bool singleDigitScale;         ///< every value of the scale has one digit
  std::vector<char> texts;       ///< entry v at v·kTableEntryBytes
  std::vector<uint8_t> lengths;  ///< bytes of entry v, its blank included
};

/// The output buffer: filled in place, handed to the file whenever it passes kOutputBufferBytes.
/// Its slack holds one chunk of values at their longest, so a chunk is formatted unchecked.
class OutputBuffer {
 public:
  explicit OutputBuffer(AtomicOutputFile* file)
      : file(file), bytes(kOutputBufferBytes + kValuesPerChunk * kTableEntryBytes + kOutputBufferSlack) {}

  char* End() { return bytes.data() + used; }
  void SetEnd(char* end) { used = static_cast<size_t>(end - bytes.data()); }
  void AppendNumber(int32_t number, char separator) {
    char* end = std::to_chars(End(), bytes.data() + bytes.size(), number).ptr;
    *end = separator;
    SetEnd(end + 1);
  }
  void AppendByte(char byte) { bytes[used++] = byte; }
  /// Hands the buffer to the file once it is full; false when the file failed.
  bool FlushIfFull() { return used < kOutputBufferBytes || Flush(); }
  bool Flush() {
    const bool ok = file->Append(bytes.data(), used);
    used = 0;
    return ok;
  }

 private:
  AtomicOutputFile* file;
  std::vector<char> bytes;
  size_t used = 0;
};

}  // namespace

ResultFileWriter::ResultFileWriter(const char* fileName, TemporaryFileForm form) : file(fileName, "result file", form) {}

ResultFileWriter::~ResultFileWriter() = default;

bool ResultFileWriter::WriteContents(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
                                     const ResultValueSource* source, const ResultLabels* labels) {
  if (labels != nullptr) return WriteLabelledContents(numLines, numValuesPerLine, source, *labels);
  if (!file.Open()) return false;
  const ValueTexts texts(numScaleValues);
  OutputBuffer buffer(&file);
  buffer.AppendNumber(numLines, '\n');
  buffer.AppendNumber(numValuesPerLine, '\n');
  buffer.AppendNumber(numScaleValues, '\n');
  std::vector<int32_t> lineValues(static_cast<size_t>(numValuesPerLine > 0 ? numValuesPerLine : 0));
  for (int32_t line = 0; line < numLines; ++line) {
    if (numValuesPerLine > 0) source->GetLine(line, numValuesPerLine, lineValues.data());
    for (int32_t first = 0; first < numValuesPerLine; first += kValuesPerChunk) {
      if (!buffer.FlushIfFull()) return false;
      const int32_t count = numValuesPerLine - first < kValuesPerChunk ? numValuesPerLine - first : kValuesPerChunk;
      buffer.SetEnd(texts.Format(lineValues.data() + first, count, buffer.End()));
    }
    if (!buffer.FlushIfFull()) return false;
    buffer.AppendByte('\n');
  }
  return buffer.Flush() && file.Finish();
}

bool ResultFileWriter::WriteLabelledContents(int32_t numLines, int32_t numValuesPerLine, const ResultValueSource* source,
                                             const ResultLabels& labels) {
  if (!file.Open()) return false;
  std::string text = ResultLabels::FormatField(labels.cornerName);
  for (int32_t factor = 1; factor <= numValuesPerLine; ++factor) text.append(",factor").append(std::to_string(factor));
  text.push_back('\n');
  std::vector<int32_t> lineValues(static_cast<size_t>(numValuesPerLine > 0 ? numValuesPerLine : 0));
  char number[24];
  for (int32_t line = 0; line < numLines; ++line) {
    if (labels.lineNames != nullptr) {
      text.append(ResultLabels::FormatField((*labels.lineNames)[static_cast<size_t>(line)]));
    } else {
      text.append(std::to_string(line + 1));
    }
    if (numValuesPerLine > 0) source->GetLine(line, numValuesPerLine, lineValues.data());
    for (const int32_t level : lineValues) {
      text.push_back(',');
      text.append(number, std::to_chars(number, number + sizeof(number), labels.firstLevel + level).ptr);
    }
    text.push_back('\n');
    if (text.size() >= kOutputBufferBytes) {
      if (!file.Append(text.data(), text.size())) return false;
      text.clear();
    }
  }
  return file.Append(text.data(), text.size()) && file.Finish();
}

bool ResultFileWriter::Write(int32_t numLines, int32_t numValuesPerLine, int32_t numScaleValues,
                             const ResultValueSource* source) {
  return WriteContents(numLines, numValuesPerLine, numScaleValues, source) && Commit();
}
