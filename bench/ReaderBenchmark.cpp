/**
 * @file ReaderBenchmark.cpp
 * @brief Throughput of the data readers on one generated matrix in several forms, against the
 *        floors they cannot beat: a plain read of the text and zlib's own decompression.
 *
 * The matrix (default 4096 × 4096 values, s = 5) is written once into the temporary directory as
 * text, as gzip-compressed text, as CSV and as a MatrixMarket coordinate file (its non-zero
 * cells), and removed at the end; the files are in the page cache for every timed pass. The
 * text and gzip benchmarks report bytes per second of the plain text file, so their rates compare
 * directly; csv and mtx report bytes per second of their own file:
 *
 *   reader/plain_read      read(2) of the text into memory, the floor of any text reader
 *   reader/zlib_inflate    zlib inflating the .gz into a fixed buffer, the floor for gzip input
 *   reader/text            DataMatrixInput on the text, values to a summing sink
 *   reader/text_fill       the same into the packed data matrix and its transpose
 *   reader/gzip            DataMatrixInput on the .gz (inflated ahead on a helper thread)
 *   reader/gzip_pipe       the same .gz through a pipe, inflated on the reading thread
 *   reader/csv             DataMatrixInput on the CSV file
 *   reader/mtx             DataMatrixInput on the MatrixMarket file
 *   reader/mtx_fill        the MatrixMarket file into the packed matrices, sparse spans (the
 *                          programs' path)
 *   reader/mtx_fill_dense  the same through the reader's dense delivery of all n·m values (the
 *                          reference path, and what the programs did before the sparse spans)
 *   fill/transpose_words   the transpose the filler builds for grown rows (a pipe or gzip text),
 *                          scanning the packed rows word by word
 *   fill/transpose_elements  the same by GetValue on every cell (the reference)
 *
 * mtx_fill and mtx_fill_dense report bytes per second of the MatrixMarket file; the transposes
 * bytes per second of the text file (of the same matrix), so all fill rates compare with text_fill.
 *
 * Targets: text >= 500 MB/s; gzip time <= 1.5 × zlib_inflate time. All times are wall-clock
 * times (the helper thread's work counts). Each reader benchmark checks once, before timing,
 * that the values read back are the ones written.
 *
 * Extra options (before the Google Benchmark ones): --rows=N --cols=M --scale=S
 * --density=PERCENT (share of non-zero cells, decimals allowed, e.g. 0.1; default 100 - 100/S,
 * the uniform draw).
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/PackedDataMatrixFiller.h"
#include "input/DataMatrixInput.h"
#include "input/InputByteSource.h"
#include "input/MatrixMarketDataReader.h"
#include "storage/DiscreteVectorStorageInfo.h"

namespace {

int32_t numRows = 4096;
int32_t numCols = 4096;
int32_t numScaleValues = 5;
double densityPercent = -1;  // -1: uniform values
std::string baseName;
int64_t textSize = 0;
uint64_t expectedSum = 0;  // weighted sum of the values written, to check a full read

std::string FileName(const char* extension) { return baseName + extension; }

uint64_t Weight(uint64_t position) { return (position & 1023) + 1; }

/// Writes the four files of the matrix.
bool WriteDataFiles() {
  baseName = (std::filesystem::temp_directory_path() / ("reader-benchmark-" + std::to_string(getpid()))).string();
  std::FILE* text = std::fopen(FileName(".txt").c_str(), "w");
  std::FILE* csv = std::fopen(FileName(".csv").c_str(), "w");
  std::FILE* mtxEntries = std::fopen(FileName(".entries").c_str(), "w");
  gzFile gzip = gzopen(FileName(".txt.gz").c_str(), "wb6");
  if (text == nullptr || csv == nullptr || mtxEntries == nullptr || gzip == nullptr) return false;
  const std::string header = std::to_string(numRows) + "\n" + std::to_string(numCols) + "\n" + std::to_string(numScaleValues) + "\n";
  std::fputs(header.c_str(), text);
  gzputs(gzip, header.c_str());
  std::mt19937_64 random(7);
  std::string line, csvLine, entries;
  uint64_t position = 0;
  int64_t numEntries = 0;
  for (int32_t i = 0; i < numRows; ++i) {
    line.clear();
    csvLine.clear();
    entries.clear();
    for (int32_t j = 0; j < numCols; ++j) {
      int32_t value = 0;
      if (densityPercent < 0) {
        value = static_cast<int32_t>(random() % static_cast<uint64_t>(numScaleValues));
      } else if (densityPercent == std::floor(densityPercent)
                     ? static_cast<double>(random() % 100) < densityPercent  // whole percents: the draws as ever
                     : static_cast<double>(random() % 1000000) < densityPercent * 10000) {
        value = 1 + static_cast<int32_t>(random() % static_cast<uint64_t>(numScaleValues - 1));
      }
      expectedSum += static_cast<uint64_t>(value) * Weight(++position);
      line += std::to_string(value);
      line += ' ';
      csvLine += std::to_string(value);
      csvLine += ',';
      if (value != 0) {
        entries += std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + std::to_string(value) + "\n";
        ++numEntries;
      }
    }
    line.back() = '\n';
    csvLine.back() = '\n';
    std::fwrite(line.data(), 1, line.size(), text);
    gzwrite(gzip, line.data(), static_cast<unsigned>(line.size()));
    std::fwrite(csvLine.data(), 1, csvLine.size(), csv);
    std::fwrite(entries.data(), 1, entries.size(), mtxEntries);
  }
  bool ok = std::fclose(text) == 0 && std::fclose(csv) == 0 && std::fclose(mtxEntries) == 0 && gzclose(gzip) == Z_OK;
  // The MatrixMarket file: banner and size line, then the entries.
  std::FILE* mtx = std::fopen(FileName(".mtx").c_str(), "w");
  std::FILE* entriesIn = std::fopen(FileName(".entries").c_str(), "r");
  if (mtx == nullptr || entriesIn == nullptr) return false;
  std::fprintf(mtx, "%%%%MatrixMarket matrix coordinate integer general\n%d %d %lld\n", numRows, numCols,
               static_cast<long long>(numEntries));
  std::vector<char> block(1 << 20);
  size_t numRead = 0;
  while ((numRead = std::fread(block.data(), 1, block.size(), entriesIn)) > 0) std::fwrite(block.data(), 1, numRead, mtx);
  ok = ok && std::fclose(mtx) == 0;
  std::fclose(entriesIn);
  std::remove(FileName(".entries").c_str());
  textSize = static_cast<int64_t>(std::filesystem::file_size(FileName(".txt")));
  return ok;
}

/// Sums the values with their position weights.
class SummingSink : public DataValueSink {
 public:
  void AcceptRowSegment(int64_t, int64_t, const int32_t* values, int64_t count) override {
    for (int64_t k = 0; k < count; ++k) sum += static_cast<uint64_t>(values[k]) * Weight(++position);
  }
  uint64_t sum = 0;       ///< weighted sum so far
  uint64_t position = 0;  ///< values seen
};

/// Reads every value of `fileName` into a summing sink; the weighted sum, 0 on failure.
uint64_t ReadToSum(const std::string& fileName) {
  DataMatrixInput reader(fileName, {});
  int32_t n = 0, m = 0;
  int32_t s = 0;
  SummingSink sink;
  if (!reader.OpenAndReadHeader(&n, &m, &s) || !reader.ReadAllValues(&sink)) return 0;
  return sink.sum;
}

/// Reads the text into the packed data matrix and its transpose; the popcount of the data as a
/// check value.
uint64_t ReadToPackedMatrices(const std::string& fileName) {
  DataMatrixInput reader(fileName, {});
  int32_t n = 0, m = 0;
  int32_t s = 0;
  if (!reader.OpenAndReadHeader(&n, &m, &s)) return 0;
  DiscreteVectorStorageInfo infoM(static_cast<int32_t>(m), s);
  DiscreteVectorStorageInfo infoN(static_cast<int32_t>(n), s);
  PackedDataMatrixFiller filler(static_cast<int32_t>(n), static_cast<int32_t>(m), &infoM, &infoN, reader.ShapeFitsInInput());
  if (!reader.ReadAllValues(&filler)) return 0;
  std::unique_ptr<DiscreteMatrix> data, transposed;
  filler.Finish(&data, &transposed);
  return data->entries[0] ^ transposed->entries[0];
}

/// The MatrixMarket file into the packed matrices through the sparse (programs') or the dense
/// (reference) delivery; the same check value as ReadToPackedMatrices.
uint64_t ReadMatrixMarketToPackedMatrices(bool sparse) {
  InputByteSource source(FileName(".mtx"));
  if (!source.Open()) return 0;
  MatrixMarketDataReader reader(&source, numScaleValues);  // the text's s, whatever values occur
  if (!reader.ReadAll()) return 0;
  DiscreteVectorStorageInfo infoM(static_cast<int32_t>(reader.GetNumCols()), reader.GetNumScaleValues());
  DiscreteVectorStorageInfo infoN(static_cast<int32_t>(reader.GetNumRows()), reader.GetNumScaleValues());
  PackedDataMatrixFiller filler(static_cast<int32_t>(reader.GetNumRows()), static_cast<int32_t>(reader.GetNumCols()), &infoM,
                                &infoN, true);
  if (sparse) {
    reader.DeliverValues(&filler);
  } else {
    reader.DeliverDenseValues(&filler);
  }
  std::unique_ptr<DiscreteMatrix> data, transposed;
  filler.Finish(&data, &transposed);
  return data->entries[0] ^ transposed->entries[0];
}

void FillFromMatrixMarket(benchmark::State& state, bool sparse) {
  // The text file's matrix has the same first words; a zero check value means a failed read.
  const uint64_t expected = ReadToPackedMatrices(FileName(".txt"));
  if (ReadMatrixMarketToPackedMatrices(sparse) != expected) {
    state.SkipWithError("the MatrixMarket file filled other matrices than the text");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReadMatrixMarketToPackedMatrices(sparse));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(FileName(".mtx"))));
}

/// The transpose of the text's packed matrix, by words or by elements, timed alone.
void Transpose(benchmark::State& state, bool byWords) {
  DataMatrixInput reader(FileName(".txt"), {});
  int32_t n = 0, m = 0;
  int32_t s = 0;
  if (!reader.OpenAndReadHeader(&n, &m, &s)) {
    state.SkipWithError("cannot read the text file");
    return;
  }
  DiscreteVectorStorageInfo infoM(static_cast<int32_t>(m), s);
  DiscreteVectorStorageInfo infoN(static_cast<int32_t>(n), s);
  PackedDataMatrixFiller filler(static_cast<int32_t>(n), static_cast<int32_t>(m), &infoM, &infoN, true);
  reader.ReadAllValues(&filler);
  std::unique_ptr<DiscreteMatrix> data, expected;
  filler.Finish(&data, &expected);
  for (auto _ : state) {
    state.PauseTiming();
    DiscreteMatrix transposed(static_cast<int32_t>(m), static_cast<int32_t>(n), &infoN);
    state.ResumeTiming();
    if (byWords) {
      PackedDataMatrixFiller::TransposeByScanningWords(*data, &infoM, &infoN, &transposed);
    } else {
      PackedDataMatrixFiller::TransposeElementByElement(*data, &infoM, &infoN, &transposed);
    }
    benchmark::DoNotOptimize(transposed.entries);
    state.PauseTiming();
    if (std::memcmp(transposed.entries, expected->entries, static_cast<size_t>(expected->numBytesUsedToRepresentAllEntries)) != 0) {
      state.SkipWithError("the transpose differs from the one filled directly");
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * textSize);
}

void PlainRead(benchmark::State& state) {
  std::vector<char> buffer(static_cast<size_t>(textSize) + 1);
  for (auto _ : state) {
    int descriptor = open(FileName(".txt").c_str(), O_RDONLY);
    int64_t total = 0;
    for (;;) {
      ssize_t numRead = read(descriptor, buffer.data() + total, buffer.size() - static_cast<size_t>(total));
      if (numRead <= 0) break;
      total += numRead;
    }
    close(descriptor);
    benchmark::DoNotOptimize(buffer.data());
    if (total != textSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * textSize);
}

void ZlibInflate(benchmark::State& state) {
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    gzFile file = gzopen(FileName(".txt.gz").c_str(), "rb");
    gzbuffer(file, 256 * 1024);
    int64_t total = 0;
    int numRead = 0;
    while ((numRead = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) total += numRead;
    gzclose(file);
    benchmark::DoNotOptimize(buffer.data());
    if (total != textSize) state.SkipWithError("inflated size differs from the text");
  }
  state.SetBytesProcessed(state.iterations() * textSize);
}

/// Bytes per second of the text file (`ownSize` false) or of the file read itself.
void ReadForm(benchmark::State& state, const char* extension, bool ownSize) {
  const std::string fileName = FileName(extension);
  if (ReadToSum(fileName) != expectedSum) {
    state.SkipWithError("the reader returned other values than were written");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReadToSum(fileName));
  state.SetBytesProcessed(state.iterations() * (ownSize ? static_cast<int64_t>(std::filesystem::file_size(fileName)) : textSize));
}

/// The .gz file's bytes delivered through a pipe by a writer thread, read as "/proc/self/fd/N".
uint64_t ReadGzipThroughPipe(const std::string& compressed) {
  int ends[2];
  if (pipe(ends) != 0) return 0;
  std::thread writer([&compressed, ends] {
    size_t written = 0;
    while (written < compressed.size()) {
      const ssize_t n = write(ends[1], compressed.data() + written, compressed.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(ends[1]);
  });
  const uint64_t sum = ReadToSum("/proc/self/fd/" + std::to_string(ends[0]));
  close(ends[0]);
  writer.join();
  return sum;
}

void ReadGzipPipe(benchmark::State& state) {
  std::ifstream in(FileName(".txt.gz"), std::ios::binary);
  const std::string compressed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (ReadGzipThroughPipe(compressed) != expectedSum) {
    state.SkipWithError("the reader returned other values than were written");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReadGzipThroughPipe(compressed));
  state.SetBytesProcessed(state.iterations() * textSize);
}

void FillFromText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadToPackedMatrices(FileName(".txt")));
  state.SetBytesProcessed(state.iterations() * textSize);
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
    } else if (std::strncmp(argv[i], "--density=", 10) == 0) {
      densityPercent = std::atof(argv[i] + 10);
    } else {
      remaining.push_back(argv[i]);
    }
  }
  if (numRows < 1 || numCols < 1 || numScaleValues < 2 || densityPercent > 100) {
    std::fprintf(stderr, "reader-benchmark: --rows and --cols must be at least 1, --scale at least 2, --density at most 100\n");
    return 2;
  }
  int remainingCount = static_cast<int>(remaining.size());
  benchmark::Initialize(&remainingCount, remaining.data());
  if (benchmark::ReportUnrecognizedArguments(remainingCount, remaining.data())) return 2;
  if (!WriteDataFiles()) {
    std::fprintf(stderr, "reader-benchmark: cannot write the data files '%s.*'\n", baseName.c_str());
    return 1;
  }
  std::printf("data: %d x %d values, s = %d; text %.1f MB, gzip %.1f MB, csv %.1f MB, mtx %.1f MB\n", numRows, numCols,
              numScaleValues, textSize / 1e6, std::filesystem::file_size(FileName(".txt.gz")) / 1e6,
              std::filesystem::file_size(FileName(".csv")) / 1e6, std::filesystem::file_size(FileName(".mtx")) / 1e6);
  benchmark::RegisterBenchmark("reader/plain_read", PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/zlib_inflate", ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/text", ReadForm, ".txt", false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/text_fill", FillFromText)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/gzip", ReadForm, ".txt.gz", false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/gzip_pipe", ReadGzipPipe)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/csv", ReadForm, ".csv", true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/mtx", ReadForm, ".mtx", true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/mtx_fill", FillFromMatrixMarket, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("reader/mtx_fill_dense", FillFromMatrixMarket, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("fill/transpose_words", Transpose, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("fill/transpose_elements", Transpose, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  for (const char* extension : {".txt", ".txt.gz", ".csv", ".mtx"}) std::remove(FileName(extension).c_str());
  return 0;
}
