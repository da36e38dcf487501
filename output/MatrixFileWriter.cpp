/**
 * @file MatrixFileWriter.cpp
 * @brief The data file forms of a matrix, formatted row by row into a buffer.
 */
#include "output/MatrixFileWriter.h"

#include <charconv>
#include <vector>

#include "output/ResultValueSource.h"

namespace {

/// Bytes collected before the text is handed to the file.
constexpr size_t kOutputBufferBytes = 1 << 20;
/// Room for one number (sign and 20 digits) and a separator.
constexpr size_t kNumberBytes = 24;

/// Text collected in place and handed to the file whenever it passes kOutputBufferBytes.
class TextBuffer {
 public:
  explicit TextBuffer(AtomicOutputFile* file) : file(file) { text.reserve(kOutputBufferBytes + kNumberBytes); }

  void AppendNumber(int64_t number) {
    char digits[kNumberBytes];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    text.append(digits, static_cast<size_t>(end - digits));
  }
  void AppendByte(char byte) { text.push_back(byte); }
  void AppendText(const char* line) { text.append(line); }
  /// Hands the text to the file once it is full; false when the file failed.
  bool FlushIfFull() { return text.size() < kOutputBufferBytes || Flush(); }
  bool Flush() {
    const bool ok = file->Append(text.data(), text.size());
    text.clear();
    return ok;
  }

 private:
  AtomicOutputFile* file;
  std::string text;
};

}  // namespace

MatrixFileWriter::MatrixFileWriter(const char* fileName, const std::string& kindOfFile, TemporaryFileForm form)
    : file(fileName, kindOfFile, form) {}

MatrixFileWriter::~MatrixFileWriter() = default;

bool MatrixFileWriter::WriteContents(Form form, int32_t numRows, int32_t numCols, int32_t numScaleValues,
                                     const ResultValueSource& rows) {
  if (!file.Open()) return false;
  TextBuffer buffer(&file);
  std::vector<int32_t> row(static_cast<size_t>(numCols > 0 ? numCols : 0));
  if (form == Form::kMatrixMarket) {
    int64_t numEntries = 0;
    for (int32_t i = 0; i < numRows && numCols > 0; ++i) {
      rows.GetLine(i, numCols, row.data());
      for (const int32_t value : row) numEntries += value != 0;
    }
    buffer.AppendText("%%MatrixMarket matrix coordinate integer general\n");
    buffer.AppendNumber(numRows);
    buffer.AppendByte(' ');
    buffer.AppendNumber(numCols);
    buffer.AppendByte(' ');
    buffer.AppendNumber(numEntries);
    buffer.AppendByte('\n');
    for (int32_t i = 0; i < numRows && numCols > 0; ++i) {
      rows.GetLine(i, numCols, row.data());
      for (int32_t j = 0; j < numCols; ++j) {
        if (row[static_cast<size_t>(j)] == 0) continue;
        buffer.AppendNumber(static_cast<int64_t>(i) + 1);
        buffer.AppendByte(' ');
        buffer.AppendNumber(static_cast<int64_t>(j) + 1);
        buffer.AppendByte(' ');
        buffer.AppendNumber(row[static_cast<size_t>(j)]);
        buffer.AppendByte('\n');
        if (!buffer.FlushIfFull()) return false;
      }
    }
    return buffer.Flush() && file.Finish();
  }
  if (form == Form::kText) {
    buffer.AppendNumber(numRows);
    buffer.AppendByte(' ');
    buffer.AppendNumber(numCols);
    buffer.AppendByte(' ');
    buffer.AppendNumber(numScaleValues);
    buffer.AppendByte('\n');
  }
  const char separator = form == Form::kCsv ? ',' : form == Form::kTsv ? '\t' : ' ';
  for (int32_t i = 0; i < numRows; ++i) {
    if (numCols > 0) rows.GetLine(i, numCols, row.data());
    for (int32_t j = 0; j < numCols; ++j) {
      if (j > 0) buffer.AppendByte(separator);
      buffer.AppendNumber(row[static_cast<size_t>(j)]);
      if (!buffer.FlushIfFull()) return false;
    }
    buffer.AppendByte('\n');
  }
  return buffer.Flush() && file.Finish();
}
