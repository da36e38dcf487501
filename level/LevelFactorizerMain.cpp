/**
 * @file LevelFactorizerMain.cpp
 * @brief main of level-factorizer (parallel configuration) and level-factorizer-serial.
 *
 *     level-factorizer -s DATA_FILE -k NUM_FACTORS -D USAGE_FILE -b BASIS_FILE
 *
 * Reads the data file (n, m, s, then n·m values row by row) into integer matrices, runs 20
 * randomization rounds of the level driver, prints one line per round and then
 * "Done: best result=<objective>" without a line end, and writes the best usage matrix (n × k)
 * and the best transposed basis (m × k) with the shared result file writer.
 *
 * Everything a user can get wrong is reported before the first round, as one line
 * "<program>: <problem>" on standard error: options (exit 2), result files that cannot be created,
 * the data file, the problem limits and the sizes of the level engine's arrays (exit 1). A result
 * file is only ever replaced by a complete one.
 */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "level/BitPositionMapper.h"
#include "common/CommandLineTool.h"
#include "common/DataFileReader.h"
#include "common/InputLimitChecker.h"
#include "level/IntegerMatrixLayout.h"
#include "level/IntegerMatrixResultValueSource.h"
#include "level/RandomizationRoundRunner.h"
#include "common/ResultFileWriter.h"
#include "level/Zorvic.h"

namespace {

constexpr int kExitInputOrOutputError = 1;
constexpr int kExitUsageError = 2;
constexpr int32_t kNumRandomizationRounds = 20;

CommandLineTool tool("level-factorizer");
const std::string& programName = tool.GetProgramName();

void ReportError(const std::string& message) { tool.Fail(message); }

std::string UsageLine() {
  return "usage: " + programName + " -s DATA_FILE -k NUM_FACTORS -D USAGE_FILE -b BASIS_FILE";
}

/// Limits of the level engine beyond those shared with packed-factorizer: a factor vector's bit
/// count plus a word must fit 32 bits, and the integer arrays and the mask tables must stay
/// within the byte limit of 32-bit sizes.
bool CheckLevelEngineSizes(int32_t n, int32_t m, int32_t s, int32_t k, std::string* errorMessage) {
  const int64_t numBitsPerFactorVector = static_cast<int64_t>(k) * (s - 1);
  if (numBitsPerFactorVector + 63 > InputLimitChecker::kMaxInt32) {
    *errorMessage = "the problem is too large: a factor vector of k·(s-1) = " + std::to_string(k) + "·" +
                    std::to_string(s - 1) + " = " + std::to_string(numBitsPerFactorVector) +
                    " bits must stay below 2147483584 bits";
    return false;
  }
  const int64_t numBytesPerFactorVector = 8 * int64_t{level::BitPositionMapper::WordCountForBits(static_cast<int32_t>(numBitsPerFactorVector))};
  if (!InputLimitChecker::CheckArrayBytes("the data matrix", static_cast<int64_t>(n) * m, sizeof(int), errorMessage) ||
      !InputLimitChecker::CheckArrayBytes("the usage matrix", static_cast<int64_t>(n) * k, sizeof(int), errorMessage) ||
      !InputLimitChecker::CheckArrayBytes("the basis matrix", static_cast<int64_t>(m) * k, sizeof(int), errorMessage) ||
      !InputLimitChecker::CheckArrayBytes("the usage factor vectors", n, numBytesPerFactorVector, errorMessage) ||
      !InputLimitChecker::CheckArrayBytes("the basis factor vectors", m, numBytesPerFactorVector, errorMessage)) {
    return false;
  }
  // Setter masks: 2 mask arrays per element and value; getter: 1 per element; supremum: 1 per
  // value. k·s < 2^62 and the bytes per mask < 2^29, so the product is checked, not computed blindly.
  const int64_t numMasks = static_cast<int64_t>(k) * (2 * int64_t{s} + 1) + s;
  int64_t numMaskBytes = 0;
  if (__builtin_mul_overflow(numMasks, numBytesPerFactorVector, &numMaskBytes) || numMaskBytes > InputLimitChecker::kMaxInt32) {
    *errorMessage = "the problem is too large: the value masks for k = " + std::to_string(k) + " factors and s = " +
                    std::to_string(s) + " values would take more than the limit of 2147483647 bytes";
    return false;
  }
  return true;
}

int RunLevelFactorizer(int argc, char** argv) {
  const char* inFile = nullptr;
  const char* usageFile = nullptr;
  const char* basisFile = nullptr;
  const char* factorCountText = nullptr;
  // getopt prefixes its diagnostics with argv[0]; give it the same name as every other message.
  std::vector<char*> arguments(argv, argv + argc);
  std::string nameForDiagnostics = programName;
  if (argc > 0) arguments[0] = nameForDiagnostics.data();
  int option;
  while ((option = getopt(argc, arguments.data(), "hk:s:b:D:")) != -1) {
    switch (option) {
      case 'k': factorCountText = optarg; break;
      case 's': inFile = optarg; break;
      case 'b': basisFile = optarg; break;
      case 'D': usageFile = optarg; break;
      case 'h':
        std::cout << UsageLine() << "\n"
                  << "Factorizes the data matrix of DATA_FILE into NUM_FACTORS factors with the level-vector engine\n"
                  << "(20 randomization rounds) and writes the usage matrix to USAGE_FILE and the transposed basis\n"
                  << "to BASIS_FILE.\n";
        return 0;
      default:  // getopt has printed its diagnostic
        std::cerr << UsageLine() << std::endl;
        return kExitUsageError;
    }
  }
  std::string missing;
  const struct { const char* value; const char* name; } required[] = {
      {inFile, "-s DATA_FILE"}, {factorCountText, "-k NUM_FACTORS"}, {usageFile, "-D USAGE_FILE"}, {basisFile, "-b BASIS_FILE"}};
  int numMissing = 0;
  for (const auto& entry : required) {
    if (entry.value != nullptr) continue;
    missing += (numMissing++ == 0 ? "" : ", ") + std::string(entry.name);
  }
  if (numMissing > 0) {
    ReportError(std::string(numMissing == 1 ? "missing option " : "missing options ") + missing + " (" + UsageLine() + ")");
    return kExitUsageError;
  }
  const int32_t k = CommandLineTool::ParseFactorCount(factorCountText);

  ResultFileWriter usageWriter(usageFile);
  ResultFileWriter basisWriter(basisFile);
  if (!usageWriter.Prepare()) {
    ReportError(usageWriter.GetErrorMessage());
    return kExitInputOrOutputError;
  }
  if (!basisWriter.Prepare()) {
    ReportError(basisWriter.GetErrorMessage());
    return kExitInputOrOutputError;
  }

  DataFileReader reader(inFile);
  int32_t n = 0, m = 0, numScaleElements = 0;
  if (!reader.Open() || !reader.ReadHeader(&n, &m, &numScaleElements)) {
    ReportError(reader.GetErrorMessage());
    return kExitInputOrOutputError;
  }
  std::string errorMessage;
  if (!InputLimitChecker::CheckProblem(inFile, n, m, numScaleElements, k, &errorMessage) ||
      !CheckLevelEngineSizes(n, m, numScaleElements, k, &errorMessage)) {
    ReportError(errorMessage);
    return kExitInputOrOutputError;
  }

  // Every value is checked before anything is allocated by the header's sizes, so a header that
  // promises more values than the file holds cannot exhaust memory; then the loaded file is read
  // again into the matrix.
  const int64_t numValues = static_cast<int64_t>(n) * m;
  for (int64_t index = 0; index < numValues; ++index) {
    int32_t value = 0;
    if (!reader.ReadValue(&value)) {
      ReportError(reader.GetErrorMessage());
      return kExitInputOrOutputError;
    }
  }
  reader.RewindToFirstValue();

  using level::IntegerMatrix;
  using level::IntegerMatrixLayout;
  IntegerMatrix dataMatrix = IntegerMatrixLayout::Allocate(n, m);
  for (int32_t i = 0; i < n; ++i) {
    int* dataRow = IntegerMatrixLayout::GetPointerToRow(dataMatrix, i, m);
    for (int32_t j = 0; j < m; ++j) reader.ReadValue(&dataRow[j]);
  }
  IntegerMatrix dataMatrixTransposed = IntegerMatrixLayout::Allocate(m, n);
  for (int32_t i = 0; i < n; ++i) {
    const int* dataRow = IntegerMatrixLayout::GetPointerToRow(dataMatrix, i, m);
    for (int32_t j = 0; j < m; ++j) IntegerMatrixLayout::GetPointerToRow(dataMatrixTransposed, j, n)[i] = dataRow[j];
  }
  IntegerMatrix usageMatrix = IntegerMatrixLayout::Allocate(n, k);
  IntegerMatrix basisMatrixTransposed = IntegerMatrixLayout::Allocate(m, k);

  auto* zorvic = new level::Zorvic(dataMatrix, dataMatrixTransposed, n, m, k, numScaleElements);
  auto* randomizationRoundRunner = new level::RandomizationRoundRunner(zorvic, n, m, k);
  double result = 0.0;
  RunControl runControl;  // no time limit, the adaptive thread count
  runControl.numRounds = kNumRandomizationRounds;
  randomizationRoundRunner->Run(usageMatrix, basisMatrixTransposed, &result, &runControl);
  // No line end after the objective: callers may rely on the unterminated last line.
  std::cout << "Done: best result=" << result << std::flush;

  int exitStatus = 0;
  const level::IntegerMatrixResultValueSource usageSource(usageMatrix, k);
  const level::IntegerMatrixResultValueSource basisSource(basisMatrixTransposed, k);
  if (!usageWriter.Write(n, k, numScaleElements, &usageSource)) {
    ReportError(usageWriter.GetErrorMessage());
    exitStatus = kExitInputOrOutputError;
  } else if (!basisWriter.Write(m, k, numScaleElements, &basisSource)) {
    ReportError(basisWriter.GetErrorMessage());
    exitStatus = kExitInputOrOutputError;
  }

  // The result files are complete either way; lost round lines still fail the run.
  if (exitStatus == 0 && !std::cout) {
    ReportError("cannot write the round lines to standard output");
    exitStatus = kExitInputOrOutputError;
  }

  delete randomizationRoundRunner;
  delete zorvic;
  IntegerMatrixLayout::Free(basisMatrixTransposed, m);
  IntegerMatrixLayout::Free(usageMatrix, n);
  IntegerMatrixLayout::Free(dataMatrixTransposed, m);
  IntegerMatrixLayout::Free(dataMatrix, n);
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  tool.SetProgramNameFromPath(argc > 0 ? argv[0] : nullptr);
  return tool.RunReportingOutOfMemory(RunLevelFactorizer, argc, argv);
}
