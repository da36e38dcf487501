/**
 * @file main.cpp
 * @brief Front end of packed-factorizer (and packed-factorizer-serial, the same source built
 *        without OpenMP).
 *
 * packed-factorizer -s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] [-b BASIS_FILE] [-e] [-h]
 *
 * Reads the n × m data matrix of values 0..s-1, runs 20 randomization rounds of the alternating
 * greedy factorization, prints one line per round and "Done: best result=<objective>", and writes
 * the best usage matrix (n lines of k values) and transposed basis matrix (m lines of k values).
 *
 * Everything that can go wrong is checked before the first round, in this order: the options;
 * that every named result file can be created (a temporary file beside it); the data file and
 * its header; the problem limits (n >= 1, m >= 0, s >= 2, 0 <= k <= n, n·m·(s-1) < 2^31-1); the
 * packed layout limits (d·(s-1)+63 bits per vector and numRows·8N bytes per matrix within signed
 * 32 bits); and every data value, in a first pass over the file before anything large is
 * allocated, so a header that promises more values than the file holds cannot exhaust memory.
 * A failure prints one line "<program>: <what>" on standard error and exits with status 1, or 2
 * for a usage error; no result file is created or changed. Result files are only replaced, by
 * rename, once they are complete.
 */
#include <getopt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/CommandLineTool.h"
#include "common/DataFileReader.h"
#include "storage/DiscreteMatrix.h"
#include "app/DiscreteMatrixColumnValueSource.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "common/InputLimitChecker.h"
#include "engine/RandomizationRoundRunner.h"
#include "common/ResultFileWriter.h"
#include "engine/Stochastic.h"
#include "engine/Zorvic.h"

namespace {

constexpr int kNumRandomizationRounds = 20;
constexpr int kExitUsageError = CommandLineTool::kExitUsageError;

const char* const kUsageLine = "-s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] [-b BASIS_FILE] [-e]";

CommandLineTool tool("packed-factorizer");
const std::string& programName = tool.GetProgramName();

int Fail(const std::string& message) { return tool.Fail(message); }

void PrintUsageHint() { std::cerr << "usage: " << programName << " " << kUsageLine << " (-h for help)" << std::endl; }

int FailUsage(const std::string& message) {
  tool.Fail(message);
  PrintUsageHint();
  return kExitUsageError;
}

void PrintHelp() {
  std::cout << "usage: " << programName << " " << kUsageLine << "\n"
            << "Factorizes the n x m matrix of values 0..s-1 in DATA_FILE into a usage matrix U (n x k) and a\n"
            << "basis matrix B (k x m) whose max-min product approximates it; runs " << kNumRandomizationRounds
            << " randomized rounds\nand keeps the one with the smallest error / (s-1).\n"
            << "  -s DATA_FILE    input: n, m and s, then the n*m values row by row\n"
            << "  -k NUM_FACTORS  number of factors k, 0..n\n"
            << "  -D USAGE_FILE   write U: n, k, s, then n lines of k values\n"
            << "  -b BASIS_FILE   write B transposed: m, k, s, then m lines of k values\n"
            << "  -e              restrict usage values to 0 and s-1\n"
            << "  -h              print this help\n";
}

/// The packed layout's own limits, beyond those every factorizer shares: a descriptor computes
/// d·(s-1)+63 in 32 bits, and a matrix holds numRows·8N bytes with 32-bit offsets.
bool CheckPackedLimits(int32_t n, int32_t m, int32_t s, int32_t k, std::string* message) {
  const struct {
    const char* what;
    int32_t length;
  } vectorLengths[] = {{"m", m}, {"n", n}};
  for (const auto& vector : vectorLengths) {
    const int64_t numBits = static_cast<int64_t>(vector.length) * (s - 1);
    if (numBits + 63 > InputLimitChecker::kMaxInt32) {
      *message = std::string("the problem is too large: a packed vector of ") + vector.what + " = " +
                 std::to_string(vector.length) + " values with s = " + std::to_string(s) + " takes " +
                 std::to_string(numBits) + " bits, more than the limit of " + std::to_string(InputLimitChecker::kMaxInt32 - 63);
      return false;
    }
  }
  const int64_t bytesPerRowOfLengthM = 8 * DiscreteVectorStorageInfo::CountWordsForVector(m, s);
  const int64_t bytesPerRowOfLengthN = 8 * DiscreteVectorStorageInfo::CountWordsForVector(n, s);
  return InputLimitChecker::CheckArrayBytes("the data matrix", n, bytesPerRowOfLengthM, message) &&
         InputLimitChecker::CheckArrayBytes("the transposed data matrix", m, bytesPerRowOfLengthN, message) &&
         InputLimitChecker::CheckArrayBytes("the transposed usage matrix", k, bytesPerRowOfLengthN, message) &&
         InputLimitChecker::CheckArrayBytes("the basis matrix", k, bytesPerRowOfLengthM, message) &&
         InputLimitChecker::CheckArrayBytes("the row value masks", s, bytesPerRowOfLengthM, message) &&
         InputLimitChecker::CheckArrayBytes("the column value masks", s, bytesPerRowOfLengthN, message);
}

/// Reads the n·m values of an opened reader whose header has been read, handing each to
/// `store(row, column, value)`. False with the reader's message on the first bad value.
template <typename Store>
bool ReadAllValues(DataFileReader* reader, int32_t n, int32_t m, Store store) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      int32_t tempValue = 0;
      if (!reader->ReadValue(&tempValue)) return false;
      store(i, j, tempValue);
    }
  }
  return true;
}

int Run(int argc, char** argv) {
  const char* inFile = nullptr;
  const char* usageFile = nullptr;
  const char* basisFile = nullptr;
  const char* numFactorsText = nullptr;
  bool enforceBinaryUsageMatrix = false;

  // getopt prefixes its diagnostics with argv[0]; give it the same name as every other message.
  std::vector<char*> arguments(argv, argv + argc);
  std::string nameForDiagnostics = programName;
  if (argc > 0) arguments[0] = nameForDiagnostics.data();
  int option;
  while ((option = getopt(argc, arguments.data(), "hek:s:b:D:")) != -1) {
    switch (option) {
      case 'e': enforceBinaryUsageMatrix = true; break;
      case 'k': numFactorsText = optarg; break;
      case 's': inFile = optarg; break;
      case 'b': basisFile = optarg; break;
      case 'D': usageFile = optarg; break;
      case 'h': PrintHelp(); return 0;
      default: PrintUsageHint(); return kExitUsageError;  // getopt has printed the problem
    }
  }
  if (inFile == nullptr) return FailUsage("missing option -s DATA_FILE (the input data file)");
  if (numFactorsText == nullptr) return FailUsage("missing option -k NUM_FACTORS (the number of factors)");
  const int32_t k = CommandLineTool::ParseFactorCount(numFactorsText);

  // Result files are created (as temporary files) before anything else, so that a run never
  // ends in a file that cannot be written.
  std::unique_ptr<ResultFileWriter> usageFileWriter;
  std::unique_ptr<ResultFileWriter> basisFileWriter;
  if (usageFile != nullptr) {
    usageFileWriter = std::make_unique<ResultFileWriter>(usageFile);
    if (!usageFileWriter->Prepare()) return Fail(usageFileWriter->GetErrorMessage());
  }
  if (basisFile != nullptr) {
    basisFileWriter = std::make_unique<ResultFileWriter>(basisFile);
    if (!basisFileWriter->Prepare()) return Fail(basisFileWriter->GetErrorMessage());
  }

  int32_t n = 0, m = 0, numScaleElements = 0;
  std::string message;
  // First pass: header, limits and every value, before anything is allocated by size.
  DataFileReader reader(inFile);
  if (!reader.Open() || !reader.ReadHeader(&n, &m, &numScaleElements)) return Fail(reader.GetErrorMessage());
  if (!InputLimitChecker::CheckProblem(inFile, n, m, numScaleElements, k, &message)) return Fail(message);
  if (!CheckPackedLimits(n, m, numScaleElements, k, &message)) return Fail(message);
  if (!ReadAllValues(&reader, n, m, [](int32_t, int32_t, int32_t) {})) return Fail(reader.GetErrorMessage());

  auto stochastic = std::make_unique<Stochastic>(n);
  auto storageInfoForVectorsOfDimensionM = std::make_unique<DiscreteVectorStorageInfo>(m, numScaleElements);
  auto storageInfoForVectorsOfDimensionN = std::make_unique<DiscreteVectorStorageInfo>(n, numScaleElements);
  const DiscreteVectorStorageInfo* infoM = storageInfoForVectorsOfDimensionM.get();
  const DiscreteVectorStorageInfo* infoN = storageInfoForVectorsOfDimensionN.get();
  auto dataMatrix = std::make_unique<DiscreteMatrix>(n, m, infoM);
  auto dataMatrixTransposed = std::make_unique<DiscreteMatrix>(m, n, infoN);
  auto usageMatrixTransposed = std::make_unique<DiscreteMatrix>(k, n, infoN);
  auto basisMatrix = std::make_unique<DiscreteMatrix>(k, m, infoM);
  // Second pass over the loaded file: every value is known to be valid now.
  reader.RewindToFirstValue();
  ReadAllValues(&reader, n, m, [&](int32_t i, int32_t j, int32_t tempValue) {
    dataMatrix->SetValue(i, j, tempValue, infoM);
    dataMatrixTransposed->SetValue(j, i, tempValue, infoN);
  });
  std::unique_ptr<DiscreteMatrix> rowValueMaskMatrix(DiscreteMatrix::CreateValueMaskMatrix(infoM));
  std::unique_ptr<DiscreteMatrix> colValueMaskMatrix(DiscreteMatrix::CreateValueMaskMatrix(infoN));

  auto zorvic = std::make_unique<Zorvic>(stochastic.get(), enforceBinaryUsageMatrix);
  auto randomizationRoundRunner = std::make_unique<RandomizationRoundRunner>(zorvic.get());
  double result = 0.0;
  RunControl runControl;  // no time limit, the adaptive thread count
  runControl.numRounds = kNumRandomizationRounds;
  randomizationRoundRunner->Run(dataMatrix.get(), dataMatrixTransposed.get(), usageMatrixTransposed.get(), basisMatrix.get(),
                                &result, &runControl, infoM, infoN, rowValueMaskMatrix.get(),
                                colValueMaskMatrix.get());
  std::cout << "Done: best result=" << result << std::endl;

  if (usageFileWriter) {
    DiscreteMatrixColumnValueSource usageValues(usageMatrixTransposed.get(), infoN);
    if (!usageFileWriter->Write(n, k, numScaleElements, &usageValues)) return Fail(usageFileWriter->GetErrorMessage());
  }
  if (basisFileWriter) {
    DiscreteMatrixColumnValueSource basisValues(basisMatrix.get(), infoM);
    if (!basisFileWriter->Write(m, k, numScaleElements, &basisValues)) return Fail(basisFileWriter->GetErrorMessage());
  }
  // The result files are complete either way; a lost round report still fails the run.
  if (!std::cout) return Fail("cannot write the round lines to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tool.SetProgramNameFromPath(argc > 0 ? argv[0] : nullptr);
  return tool.RunReportingOutOfMemory(Run, argc, argv);
}
