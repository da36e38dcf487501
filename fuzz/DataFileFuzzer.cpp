/**
 * @file DataFileFuzzer.cpp
 * @brief libFuzzer target: arbitrary bytes as a data file, read and checked against a plain
 *        tokenizer.
 *
 * Each input is written into an in-memory file (memfd) and opened through its /proc/self/fd path,
 * because DataFileReader reads a path; nothing touches the disk. The reader's results are compared
 * with an independent, deliberately simple tokenizer over the same bytes: the header is accepted
 * exactly when the first three tokens are 32-bit integers, every accepted value equals the token's
 * value, a value is accepted exactly when its token is an integer in 0..s-1, and every failure
 * carries a non-empty, single-line message. Any disagreement aborts, which libFuzzer reports as a
 * crash and saves as an artifact.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "DataFileReader.h"
#include "InputLimitChecker.h"

namespace {

/// Largest problem the harness reads completely; keeps one input well below a millisecond.
constexpr int32_t kMaxFuzzedRows = 16;
constexpr int32_t kMaxFuzzedCols = 16;
constexpr int32_t kMaxFuzzedScaleValues = 8;
/// Values read after a header that is outside those limits, to exercise the value messages.
constexpr int64_t kMaxValuesReadAfterOddHeader = 32;

void Require(bool condition, const char* what, const std::string& detail) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

/// One token as the reference sees it: a maximal run of bytes that are not white space.
struct ReferenceToken {
  bool isInteger;  ///< optional '+' or '-', then decimal digits only, value within int32
  int32_t value;   ///< valid when isInteger
};

bool IsReferenceWhiteSpace(unsigned char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

ReferenceToken ClassifyToken(std::string_view token) {
  ReferenceToken result{false, 0};
  size_t position = 0;
  bool negative = false;
  if (token.size() > 1 && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    position = 1;
  }
  if (position == token.size()) return result;
  int64_t magnitude = 0;
  for (; position < token.size(); ++position) {
    char character = token[position];
    if (character < '0' || character > '9') return result;
    magnitude = magnitude * 10 + (character - '0');
    if (magnitude > 2147483648LL) return result;
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > 2147483647LL || value < -2147483648LL) return result;
  result.isInteger = true;
  result.value = static_cast<int32_t>(value);
  return result;
}

std::vector<ReferenceToken> Tokenize(const uint8_t* data, size_t size) {
  std::vector<ReferenceToken> tokens;
  size_t position = 0;
  while (position < size) {
    while (position < size && IsReferenceWhiteSpace(data[position])) ++position;
    size_t start = position;
    while (position < size && !IsReferenceWhiteSpace(data[position])) ++position;
    if (position > start) {
      tokens.push_back(ClassifyToken(std::string_view(reinterpret_cast<const char*>(data) + start, position - start)));
    }
  }
  return tokens;
}

void RequireOneLineMessage(const DataFileReader& reader, const char* what) {
  const std::string& message = reader.GetErrorMessage();
  Require(!message.empty() && message.find('\n') == std::string::npos, what, message);
}

/// The in-memory file every input is written to, created once per process.
struct InMemoryFile {
  int fileDescriptor;
  std::string path;  ///< /proc/self/fd/N, which open() follows to the same file
};

const InMemoryFile& InputFile() {
  static const InMemoryFile file = [] {
    int fileDescriptor = memfd_create("fuzz-data-file", 0);
    Require(fileDescriptor >= 0, "memfd_create", "");
    return InMemoryFile{fileDescriptor, "/proc/self/fd/" + std::to_string(fileDescriptor)};
  }();
  return file;
}

void WriteInputFile(const uint8_t* data, size_t size) {
  const int fileDescriptor = InputFile().fileDescriptor;
  Require(ftruncate(fileDescriptor, 0) == 0, "ftruncate", "");
  size_t written = 0;
  while (written < size) {
    ssize_t numBytes = pwrite(fileDescriptor, data + written, size - written, static_cast<off_t>(written));
    Require(numBytes > 0, "pwrite", "");
    written += static_cast<size_t>(numBytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInputFile(data, size);
  const std::vector<ReferenceToken> tokens = Tokenize(data, size);

  DataFileReader reader(InputFile().path.c_str());
  Require(reader.Open(), "an in-memory file opens", reader.GetErrorMessage());

  int32_t numRows = 0, numCols = 0, numScaleValues = 0;
  const bool headerExpected = tokens.size() >= 3 && tokens[0].isInteger && tokens[1].isInteger && tokens[2].isInteger;
  const bool headerRead = reader.ReadHeader(&numRows, &numCols, &numScaleValues);
  Require(headerRead == headerExpected, "header accepted exactly when it is three integers",
          headerRead ? "accepted" : reader.GetErrorMessage());
  if (!headerRead) {
    RequireOneLineMessage(reader, "header failure message");
    return 0;
  }
  Require(numRows == tokens[0].value && numCols == tokens[1].value && numScaleValues == tokens[2].value,
          "header values", std::to_string(numRows) + " " + std::to_string(numCols) + " " + std::to_string(numScaleValues));

  std::string limitMessage;
  const bool withinLimits = InputLimitChecker::CheckProblem(InputFile().path.c_str(), numRows, numCols, numScaleValues,
                                                            0, &limitMessage) &&
                            numRows <= kMaxFuzzedRows && numCols <= kMaxFuzzedCols &&
                            numScaleValues <= kMaxFuzzedScaleValues;
  const int64_t numValuesToRead = withinLimits ? static_cast<int64_t>(numRows) * numCols : kMaxValuesReadAfterOddHeader;

  std::vector<int32_t> values;
  for (int64_t index = 0; index < numValuesToRead; ++index) {
    const size_t tokenIndex = 3 + static_cast<size_t>(index);
    const bool valueExpected = tokenIndex < tokens.size() && tokens[tokenIndex].isInteger &&
                               tokens[tokenIndex].value >= 0 && tokens[tokenIndex].value < numScaleValues;
    int32_t value = -1;
    const bool valueRead = reader.ReadValue(&value);
    Require(valueRead == valueExpected, "value accepted exactly when it is an integer in 0..s-1",
            "value index " + std::to_string(index) + ": " + (valueRead ? "accepted" : reader.GetErrorMessage()));
    if (!valueRead) {
      RequireOneLineMessage(reader, "value failure message");
      return 0;
    }
    Require(value == tokens[tokenIndex].value, "value read", std::to_string(value));
    values.push_back(value);
  }
  return 0;
}
