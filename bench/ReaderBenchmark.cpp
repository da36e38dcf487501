/**
 * @file ReaderBenchmark.cpp
 * @brief Throughput of DataFileReader on a large generated data file, against a plain read of
 *        the same file into memory (the floor any reader pays).
 *
 * The file (default 4096 × 4096 values, s = 5, about 34 MB) is written once into the temporary
 * directory and removed at the end; it is in the page cache for every timed pass. Both
 * benchmarks report bytes per second of the file. The reader benchmark checks once, before
 * timing, that the values read back are the ones written.
 *
 * Extra options (before the Google Benchmark ones): --rows=N --cols=M --scale=S.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/DataFileReader.h"

namespace {

int32_t numRows = 4096;
int32_t numCols = 4096;
int32_t numScaleValues = 5;
std::string fileName;
int64_t fileSize = 0;
uint64_t expectedSum = 0;  // weighted sum of the values written, to check a full read

/// Writes the file: the header, then rows of space-separated values, one row per line.
bool WriteDataFile() {
  fileName = (std::filesystem::temp_directory_path() / ("reader-benchmark-" + std::to_string(getpid()) + ".txt")).string();
  std::FILE* file = std::fopen(fileName.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "%d\n%d\n%d\n", numRows, numCols, numScaleValues);
  std::mt19937_64 random(7);
  std::string line;
  uint64_t position = 0;
  for (int32_t i = 0; i < numRows; ++i) {
    line.clear();
    for (int32_t j = 0; j < numCols; ++j) {
      int32_t value = static_cast<int32_t>(random() % static_cast<uint64_t>(numScaleValues));
      expectedSum += static_cast<uint64_t>(value) * ((++position & 1023) + 1);
      line += std::to_string(value);
      line += ' ';
    }
    line.back() = '\n';
    std::fwrite(line.data(), 1, line.size(), file);
  }
  bool ok = std::fclose(file) == 0;
  fileSize = static_cast<int64_t>(std::filesystem::file_size(fileName));
  return ok;
}

/// Reads every value through DataFileReader; returns the weighted sum (0 on failure).
uint64_t ReadWithDataFileReader() {
  DataFileReader reader(fileName.c_str());
  int32_t n = 0, m = 0, s = 0;
  if (!reader.Open() || !reader.ReadHeader(&n, &m, &s)) return 0;
  uint64_t sum = 0;
  uint64_t position = 0;
  int64_t numValues = static_cast<int64_t>(n) * m;
  for (int64_t i = 0; i < numValues; ++i) {
    int32_t value = 0;
    if (!reader.ReadValue(&value)) return 0;
    sum += static_cast<uint64_t>(value) * ((++position & 1023) + 1);
  }
  return sum;
}

void PlainRead(benchmark::State& state) {
  std::vector<char> buffer(static_cast<size_t>(fileSize) + 1);
  for (auto _ : state) {
    int descriptor = open(fileName.c_str(), O_RDONLY);
    int64_t total = 0;
    for (;;) {
      ssize_t numRead = read(descriptor, buffer.data() + total, buffer.size() - static_cast<size_t>(total));
      if (numRead <= 0) break;
      total += numRead;
    }
    close(descriptor);
    benchmark::DoNotOptimize(buffer.data());
    if (total != fileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * fileSize);
}

void DataFileReaderRead(benchmark::State& state) {
  if (ReadWithDataFileReader() != expectedSum) {
    state.SkipWithError("DataFileReader returned other values than were written");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReadWithDataFileReader());
  state.SetBytesProcessed(state.iterations() * fileSize);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> remaining;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0) {
      numRows = std::atoi(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--cols=", 7) == 0) {
      numCols = std::atoi(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--scale=", 8) == 0) {
      numScaleValues = std::atoi(argv[i] + 8);
    } else {
      remaining.push_back(argv[i]);
    }
  }
  if (numRows < 1 || numCols < 1 || numScaleValues < 2) {
    std::fprintf(stderr, "reader-benchmark: --rows and --cols must be at least 1 and --scale at least 2\n");
    return 2;
  }
  int remainingCount = static_cast<int>(remaining.size());
  benchmark::Initialize(&remainingCount, remaining.data());
  if (benchmark::ReportUnrecognizedArguments(remainingCount, remaining.data())) return 2;
  if (!WriteDataFile()) {
    std::fprintf(stderr, "reader-benchmark: cannot write the data file '%s'\n", fileName.c_str());
    return 1;
  }
  std::printf("data file: %d x %d values, s = %d, %.1f MB\n", numRows, numCols, numScaleValues, fileSize / 1e6);
  benchmark::RegisterBenchmark("reader/plain_read", PlainRead)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("reader/DataFileReader", DataFileReaderRead)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  std::remove(fileName.c_str());
  return 0;
}
