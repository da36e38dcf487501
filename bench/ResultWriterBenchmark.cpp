/**
 * @file ResultWriterBenchmark.cpp
 * @brief Throughput of ResultFileWriter on a large result, against the floor (write(2) of the
 *        same bytes already formatted) and two plain writers measured side by side.
 *
 * The result is a usage file of n lines of k values 0..s-1 (default n = 1,000,000, k = 10, s = 5:
 * about 20 MB), read from two sources: an integer array (as the level engine keeps its
 * factors) and a packed k × n matrix read column by column (as packed-factorizer keeps them).
 * Compared, all writing the same bytes into a file in the temporary directory:
 * - RawWrite: write(2) of the preformatted text, the floor any writer pays;
 * - StreamPerValue: an std::ofstream with `<< value << ' '` per value, the textbook writer;
 * - ToCharsPerValue: one std::to_chars per value through the virtual GetValue into a 1 MB buffer;
 * - ResultFileWriter: the writer itself (line-wise source, value texts from a table, the probe,
 *   the temporary file and the rename included).
 * Every variant's file is compared once with the preformatted text before timing. Bytes per
 * second are of the file.
 *
 * Extra options (before the Google Benchmark ones): --lines=N --values=K --scale=S.
 */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/DiscreteMatrixValueSource.h"
#include "output/ResultFileWriter.h"
#include "output/ResultValueSource.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

namespace {

int32_t numLines = 1000000;
int32_t numValuesPerLine = 10;
int32_t numScaleValues = 5;
std::string fileName;
std::string expectedText;

/// Line-major integer array, as the level engine's result matrices.
class IntegerArraySource : public ResultValueSource {
 public:
  explicit IntegerArraySource(std::vector<int32_t> values) : values(std::move(values)) {}
  int32_t GetValue(int32_t line, int32_t position) const override {
    return values[static_cast<size_t>(line) * numValuesPerLine + position];
  }
  /// As the level engine's source: the line copied in one go.
  void GetLine(int32_t line, int32_t numValues, int32_t* lineValues) const override {
    std::memcpy(lineValues, values.data() + static_cast<size_t>(line) * numValuesPerLine, sizeof(int32_t) * static_cast<size_t>(numValues));
  }
  std::vector<int32_t> values;  ///< numLines × numValuesPerLine, line-major
};

std::unique_ptr<IntegerArraySource> integerSource;
std::unique_ptr<DiscreteVectorStorageInfo> packedInfo;
std::unique_ptr<DiscreteMatrix> packedMatrix;
std::unique_ptr<DiscreteMatrixValueSource> packedSource;

const ResultValueSource* SourceFor(int64_t which) {
  return which == 0 ? static_cast<const ResultValueSource*>(integerSource.get()) : packedSource.get();
}

std::string ReadFile() {
  std::ifstream in(fileName, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void Build() {
  fileName = (std::filesystem::temp_directory_path() / ("result-writer-benchmark-" + std::to_string(getpid()) + ".txt")).string();
  std::mt19937 random(11);
  std::vector<int32_t> values(static_cast<size_t>(numLines) * numValuesPerLine);
  for (int32_t& value : values) value = static_cast<int32_t>(random() % static_cast<uint32_t>(numScaleValues));
  packedInfo = std::make_unique<DiscreteVectorStorageInfo>(numLines, numScaleValues);
  packedMatrix = std::make_unique<DiscreteMatrix>(numValuesPerLine, numLines, packedInfo.get());
  for (int32_t line = 0; line < numLines; ++line) {
    for (int32_t position = 0; position < numValuesPerLine; ++position) {
      packedMatrix->SetValue(position, line, values[static_cast<size_t>(line) * numValuesPerLine + position], packedInfo.get());
    }
  }
  packedSource = std::make_unique<DiscreteMatrixValueSource>(packedMatrix.get(), packedInfo.get(),
                                                             DiscreteMatrixValueSource::Lines::kColumns);
  std::ostringstream text;
  text << numLines << '\n' << numValuesPerLine << '\n' << numScaleValues << '\n';
  for (int32_t line = 0; line < numLines; ++line) {
    for (int32_t position = 0; position < numValuesPerLine; ++position) text << values[static_cast<size_t>(line) * numValuesPerLine + position] << ' ';
    text << '\n';
  }
  expectedText = text.str();
  integerSource = std::make_unique<IntegerArraySource>(std::move(values));
}

void RawWrite() {
  const int descriptor = open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const char* data = expectedText.data();
  size_t remaining = expectedText.size();
  while (remaining > 0) {
    const ssize_t written = write(descriptor, data, remaining);
    if (written <= 0) std::abort();
    data += written;
    remaining -= static_cast<size_t>(written);
  }
  close(descriptor);
}

void StreamPerValue(const ResultValueSource* source) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out << numLines << '\n' << numValuesPerLine << '\n' << numScaleValues << '\n';
  for (int32_t line = 0; line < numLines; ++line) {
    for (int32_t position = 0; position < numValuesPerLine; ++position) out << source->GetValue(line, position) << ' ';
    out << '\n';
  }
}

void ToCharsPerValue(const ResultValueSource* source) {
  constexpr size_t kBufferBytes = 1 << 20;
  std::vector<char> buffer(kBufferBytes + 64);
  size_t used = 0;
  const int descriptor = open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  auto flush = [&] {
    if (write(descriptor, buffer.data(), used) != static_cast<ssize_t>(used)) std::abort();
    used = 0;
  };
  auto append = [&](int32_t number, char separator) {
    if (used >= kBufferBytes) flush();
    char* end = std::to_chars(buffer.data() + used, buffer.data() + buffer.size(), number).ptr;
    *end = separator;
    used = static_cast<size_t>(end + 1 - buffer.data());
  };
  append(numLines, '\n');
  append(numValuesPerLine, '\n');
  append(numScaleValues, '\n');
  for (int32_t line = 0; line < numLines; ++line) {
    for (int32_t position = 0; position < numValuesPerLine; ++position) append(source->GetValue(line, position), ' ');
    if (used >= kBufferBytes) flush();
    buffer[used++] = '\n';
  }
  flush();
  close(descriptor);
}

void WithResultFileWriter(const ResultValueSource* source) {
  ResultFileWriter writer(fileName.c_str());
  if (!writer.Prepare() || !writer.Write(numLines, numValuesPerLine, numScaleValues, source)) std::abort();
}

template <typename Write>
void Measure(benchmark::State& state, Write write) {
  write();
  if (ReadFile() != expectedText) {
    state.SkipWithError("the file differs from the preformatted text");
    return;
  }
  for (auto _ : state) write();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(expectedText.size()));
}

void BM_RawWrite(benchmark::State& state) { Measure(state, RawWrite); }
void BM_StreamPerValue(benchmark::State& state) { Measure(state, [&] { StreamPerValue(SourceFor(state.range(0))); }); }
void BM_ToCharsPerValue(benchmark::State& state) { Measure(state, [&] { ToCharsPerValue(SourceFor(state.range(0))); }); }
void BM_ResultFileWriter(benchmark::State& state) { Measure(state, [&] { WithResultFileWriter(SourceFor(state.range(0))); }); }

// Argument: 0 = integer array source, 1 = packed matrix source.
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamPerValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsPerValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultFileWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> remaining;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--lines=", 0) == 0) {
      numLines = std::atoi(argument.c_str() + 8);
    } else if (argument.rfind("--values=", 0) == 0) {
      numValuesPerLine = std::atoi(argument.c_str() + 9);
    } else if (argument.rfind("--scale=", 0) == 0) {
      numScaleValues = std::atoi(argument.c_str() + 8);
    } else {
      remaining.push_back(argv[i]);
    }
  }
  int remainingCount = static_cast<int>(remaining.size());
  Build();
  benchmark::Initialize(&remainingCount, remaining.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(fileName);
  return 0;
}
