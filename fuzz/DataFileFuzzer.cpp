/**
 * @file DataFileFuzzer.cpp
 * @brief libFuzzer target: arbitrary bytes as a data file, read and checked against a plain
 *        tokenizer, then factorized for one round by both engines in both build configurations.
 *
 * Each input is written into an in-memory file (memfd) and opened through its /proc/self/fd path,
 * because TextDataReader reads a path; nothing touches the disk. The reader's results are compared
 * with an independent, deliberately simple tokenizer over the same bytes: the header is accepted
 * exactly when the first three tokens are 32-bit integers, every accepted value equals the token's
 * value, a value is accepted exactly when it is one of the first n·m and its token is an integer
 * in 0..s-1, and every failure carries a non-empty, single-line message. After rewinding, the values read the same again, and
 * the one-pass bulk read (DataMatrixInput into a sink) delivers exactly the values read one at a
 * time and fails exactly when they do. The same bytes are also read as CSV and as a MatrixMarket
 * file: either a one-line message, or a shape whose n·m values (when few enough to deliver) all
 * lie in 0..s-1 and arrive in row order; read twice instead of held, a MatrixMarket file gives
 * the same message or the same shape and values.
 *
 * A file that reads completely within small limits (n, m <= 16, s <= 8) is then factorized for one
 * round, with k, the binary-usage flag and the first basis row taken from a hash of the input, by
 * packed-factorizer's engine serial, parallel (three threads, so blocks split unevenly) and serial
 * with the greedy cover's literal reference evaluation, and, without the binary-usage flag, by
 * level-factorizer's engine serial and parallel. All must return the same pair and round line;
 * every value must lie in 0..s-1 (usage in {0, s-1} with the flag); every packed row must be
 * valid; and the reported objective must equal the error of the returned pair, recomputed here
 * from its values as sum |D - max-min product| divided by s-1.
 *
 * Any disagreement aborts, which libFuzzer reports as a crash and saves as an artifact.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/OneRoundFactorization.h"
#include "input/TextDataReader.h"
#include "input/DataMatrixInput.h"
#include "run/InputLimitChecker.h"

namespace {

/// Largest problem the harness reads completely; keeps one input well below a millisecond.
constexpr int32_t kMaxFuzzedRows = 16;
constexpr int32_t kMaxFuzzedCols = 16;
constexpr int32_t kMaxFuzzedScaleValues = 8;
/// Threads of the parallel configuration: more than one, and not a divisor of most sizes.
constexpr int kNumParallelThreads = 3;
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

void RequireOneLineMessage(const TextDataReader& reader, const char* what) {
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

/// FNV-1a over the input: the source of k, the binary-usage flag and the first basis row.
uint64_t HashInput(const uint8_t* data, size_t size) {
  uint64_t hash = 14695981039346656037ULL;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ULL;
  return hash;
}

/// Total error of the pair, sum over all entries of |D(i, j) - max over l of min(U(i, l), B(l, j))|.
int64_t ReconstructionError(const FuzzedProblem& problem, const FuzzedFactorization& result) {
  const int32_t n = problem.numRows, m = problem.numCols, k = problem.numFactors;
  int64_t error = 0;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      int32_t reconstructed = 0;
      for (int32_t l = 0; l < k; ++l) {
        reconstructed = std::max(reconstructed, std::min(result.usage[static_cast<size_t>(i) * k + l],
                                                         result.basis[static_cast<size_t>(l) * m + j]));
      }
      error += std::abs(problem.values[static_cast<size_t>(i) * m + j] - reconstructed);
    }
  }
  return error;
}

std::string DescribeProblem(const FuzzedProblem& problem) {
  return "n=" + std::to_string(problem.numRows) + " m=" + std::to_string(problem.numCols) +
         " s=" + std::to_string(problem.numScaleValues) + " k=" + std::to_string(problem.numFactors) +
         (problem.enforceBinaryUsageMatrix ? " binary usage" : "") + " first row " + std::to_string(problem.firstRow);
}

void CheckOneRound(const FuzzedProblem& problem) {
  const FuzzedFactorization serial = serial_configuration::FactorizeOneRound(problem, 1, false);
  const FuzzedFactorization parallel = parallel_configuration::FactorizeOneRound(problem, kNumParallelThreads, false);
  const FuzzedFactorization reference = serial_configuration::FactorizeOneRound(problem, 1, true);
  const std::string description = DescribeProblem(problem);
  const auto samePair = [](const FuzzedFactorization& a, const FuzzedFactorization& b) {
    return a.usage == b.usage && a.basis == b.basis && a.objective == b.objective && a.roundLines == b.roundLines;
  };
  Require(samePair(serial, reference), "fast candidate evaluation agrees with the literal reference", description);
  Require(samePair(serial, parallel), "serial and parallel configurations agree", description);
  if (!problem.enforceBinaryUsageMatrix) {
    const FuzzedFactorization levelSerial = serial_configuration::FactorizeOneLevelRound(problem, 1);
    const FuzzedFactorization levelParallel = parallel_configuration::FactorizeOneLevelRound(problem, kNumParallelThreads);
    Require(samePair(levelSerial, levelParallel), "level engine: serial and parallel configurations agree", description);
    Require(samePair(serial, levelSerial), "level and packed engines agree", description);
  }
  Require(serial.allPackedRowsValid && parallel.allPackedRowsValid, "result rows are valid packed vectors", description);

  const int32_t maxValue = problem.numScaleValues - 1;
  for (int32_t value : serial.usage) {
    Require(value >= 0 && value <= maxValue && (!problem.enforceBinaryUsageMatrix || value == 0 || value == maxValue),
            "usage values in range", description + " value " + std::to_string(value));
  }
  for (int32_t value : serial.basis) {
    Require(value >= 0 && value <= maxValue, "basis values in range", description + " value " + std::to_string(value));
  }
  const double recomputedObjective =
      static_cast<double>(ReconstructionError(problem, serial)) / static_cast<double>(maxValue);
  Require(serial.objective == recomputedObjective, "objective is the error of the returned pair",
          description + ": reported " + std::to_string(serial.objective) + ", recomputed " + std::to_string(recomputedObjective));
  std::ostringstream expectedLine;
  expectedLine << "Iteration 0: " << serial.objective << " (best so far)\n";
  Require(serial.roundLines == expectedLine.str(), "round line", serial.roundLines);
}

/// Largest n·m of a CSV or MatrixMarket reading whose values are delivered and checked (a size
/// line may announce a huge all-zero matrix).
constexpr int64_t kMaxDeliveredValues = 4096;

/// Collects the values of a bulk read and checks their order.
class CollectingSink : public DataValueSink {
 public:
  explicit CollectingSink(int64_t numCols) : numCols(numCols) {}
  void AcceptRowSegment(int64_t row, int64_t firstColumn, const int32_t* segment, int64_t count) override {
    const int64_t position = static_cast<int64_t>(values.size());
    Require(count >= 1 && numCols > 0 && row == position / numCols && firstColumn == position % numCols &&
                firstColumn + count <= numCols,
            "segments arrive in row order", std::to_string(row) + "," + std::to_string(firstColumn) + "+" + std::to_string(count));
    values.insert(values.end(), segment, segment + count);
  }
  int64_t numCols;              ///< m
  std::vector<int32_t> values;  ///< every value so far
};

/// What a reading as another format gave: its message, or its shape and values.
struct OtherFormatReading {
  std::string message;  ///< empty when the shape was read
  int32_t n = 0, m = 0, s = 0;
  std::vector<int32_t> values;  ///< when n·m is at most kMaxDeliveredValues
  bool operator==(const OtherFormatReading&) const = default;
};

/// Reads the input as `format` through the shared reader: a one-line message or valid values.
OtherFormatReading CheckOtherFormat(DataFileFormat format, bool readMatrixMarketTwice = false) {
  DataInputOptions options;
  options.format = format;
  options.readMatrixMarketTwiceWhenInRowOrder = readMatrixMarketTwice;
  DataMatrixInput reader(InputFile().path, options);
  OtherFormatReading reading;
  if (!reader.OpenAndReadHeader(&reading.n, &reading.m, &reading.s)) {
    reading.message = reader.GetErrorMessage();
    Require(!reading.message.empty() && reading.message.find('\n') == std::string::npos, "one-line message of another format",
            reading.message);
    return reading;
  }
  const int32_t n = reading.n, m = reading.m, s = reading.s;
  Require(n >= 1 && m >= 0 && s >= 2, "shape of another format", std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(s));
  if (static_cast<int64_t>(n) * m > kMaxDeliveredValues) return reading;
  CollectingSink sink(m);
  Require(reader.ReadAllValues(&sink), "values of an accepted shape are delivered", reader.GetErrorMessage());
  Require(static_cast<int64_t>(sink.values.size()) == static_cast<int64_t>(n) * m, "all values delivered", std::to_string(sink.values.size()));
  for (int32_t value : sink.values) Require(value >= 0 && value < s, "delivered value in 0..s-1", std::to_string(value));
  reading.values = std::move(sink.values);
  return reading;
}

/// The text read in one pass into a sink: the values read one at a time, and a failure exactly
/// where they failed (`expectedFailure`).
void CheckBulkRead(const std::vector<int32_t>& expectedValues, bool expectedFailure) {
  DataMatrixInput reader(InputFile().path, {});
  int32_t n = 0, m = 0;
  int32_t s = 0;
  Require(reader.OpenAndReadHeader(&n, &m, &s), "bulk reader reads the header", reader.GetErrorMessage());
  CollectingSink sink(m);
  const bool ok = reader.ReadAllValues(&sink);
  Require(ok == !expectedFailure, "bulk read fails exactly when a value does", ok ? "accepted" : reader.GetErrorMessage());
  if (!reader.ShapeFitsInInput() && expectedFailure) {
    Require(sink.values.empty(), "a file too short for its header delivers nothing", std::to_string(sink.values.size()));
  } else {
    Require(sink.values == expectedValues, "bulk read delivers the values read one at a time", std::to_string(sink.values.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInputFile(data, size);
  CheckOtherFormat(DataFileFormat::Csv);
  // A MatrixMarket file read twice instead of held: the same message, or the same values.
  Require(CheckOtherFormat(DataFileFormat::MatrixMarket) == CheckOtherFormat(DataFileFormat::MatrixMarket, true),
          "a MatrixMarket file read twice reads as held", "");
  const std::vector<ReferenceToken> tokens = Tokenize(data, size);

  TextDataReader reader(InputFile().path.c_str());
  // A file that starts with the gzip magic is read as a compressed stream: the open inflates its
  // start and refuses a stream cut short or corrupt, with one line. Its values are not the bytes
  // the reference tokenizer sees, so the checks below apply to plain files only.
  const bool compressed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const bool opened = reader.Open();
  Require(opened || compressed, "an in-memory file opens unless it is a compressed stream", reader.GetErrorMessage());
  if (compressed) {
    if (!opened) RequireOneLineMessage(reader, "open failure message");
    return 0;
  }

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
                                                            0, InputLimitChecker::kMaxInt32, &limitMessage) &&
                            numRows <= kMaxFuzzedRows && numCols <= kMaxFuzzedCols &&
                            numScaleValues <= kMaxFuzzedScaleValues;
  const int64_t numValuesToRead = withinLimits ? static_cast<int64_t>(numRows) * numCols : kMaxValuesReadAfterOddHeader;

  std::vector<int32_t> values;
  for (int64_t index = 0; index < numValuesToRead; ++index) {
    const size_t tokenIndex = 3 + static_cast<size_t>(index);
    // At most n·m values are read (none when n or m is not positive).
    const int64_t numValuesInMatrix = numRows > 0 && numCols > 0 ? static_cast<int64_t>(numRows) * numCols : 0;
    const bool valueExpected = index < numValuesInMatrix && tokenIndex < tokens.size() && tokens[tokenIndex].isInteger &&
                               tokens[tokenIndex].value >= 0 && tokens[tokenIndex].value < numScaleValues;
    int32_t value = -1;
    const bool valueRead = reader.ReadValue(&value);
    Require(valueRead == valueExpected, "value accepted exactly when it is one of the n·m and an integer in 0..s-1",
            "value index " + std::to_string(index) + ": " + (valueRead ? "accepted" : reader.GetErrorMessage()));
    if (!valueRead) {
      RequireOneLineMessage(reader, "value failure message");
      if (withinLimits) CheckBulkRead(values, true);
      return 0;
    }
    Require(value == tokens[tokenIndex].value, "value read", std::to_string(value));
    values.push_back(value);
  }
  if (!withinLimits) return 0;
  CheckBulkRead(values, false);

  // A rewound reader delivers the same values again.
  reader.RewindToFirstValue();
  for (size_t index = 0; index < values.size(); ++index) {
    int32_t value = -1;
    Require(reader.ReadValue(&value) && value == values[index], "value read again after rewinding",
            "value index " + std::to_string(index) + ": " + std::to_string(value));
  }

  const uint64_t hash = HashInput(data, size);
  FuzzedProblem problem{numRows,
                        numCols,
                        numScaleValues,
                        static_cast<int32_t>(hash % static_cast<uint64_t>(numRows + 1)),
                        ((hash >> 8) & 1) != 0,
                        static_cast<int32_t>((hash >> 16) % static_cast<uint64_t>(numRows)),
                        std::move(values)};
  CheckOneRound(problem);
  return 0;
}
