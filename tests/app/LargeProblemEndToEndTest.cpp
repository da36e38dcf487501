/**
 * @file LargeProblemEndToEndTest.cpp
 * @brief packed-factorizer past 2^31 data bits: on a sparse file of more than 2^31 cells
 *        (46,341 × 46,341, s = 2) its objective equals the error recomputed here from the result
 *        files, and level-factorizer, whose totals are 32-bit, refuses the same file at once; on a
 *        dense file whose error itself passes 2^31 (1,600 × 1,600, s = 1,000, k = 0) the printed
 *        objective and the report's exact error equal the sum computed here.
 *
 * The data is one planted factor: every row has ones in four spread-out columns (the first, two
 * inside, the last), plus 20,000 scattered ones elsewhere. Whichever row a round starts from, one
 * factor then covers the four columns of every row and the error is the noise, far below the
 * empty factorization's. The recomputation needs no dense matrix: for s = 2 and k = 1 the
 * reconstruction is the rectangle {i : U(i) = 1} × {j : B(j) = 1}, so
 * error = |R| + |D| − 2·|R ∩ D|, counted over the listed cells.
 *
 * The dense case has no random choice (k = 0): its error is Σ D, about 2.4·10^9, which a 32-bit
 * sum would wrap.
 *
 * About 270 MB (sparse case) and 320 MB (dense case) of packed data and as much for each
 * transpose; labelled `long` and run once, outside the sanitizer and valgrind steps.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

constexpr int64_t kSide = 46341;  // kSide² = 2,147,488,281 > 2^31 − 1 cells, one bit each
constexpr int64_t kFactorColumns[] = {0, 17000, 33333, kSide - 1};
constexpr int64_t kNoiseCells = 20000;

struct SparseMatrix {
  std::set<std::pair<int64_t, int64_t>> cells;  ///< 0-based (row, column) of the ones
};

/// The planted factor's columns in every row, and noise cells in the other columns.
SparseMatrix MakePlantedMatrix() {
  SparseMatrix matrix;
  for (int64_t i = 0; i < kSide; ++i) {
    for (int64_t j : kFactorColumns) matrix.cells.emplace(i, j);
  }
  std::mt19937_64 random(20261221);
  std::uniform_int_distribution<int64_t> index(0, kSide - 1);
  int64_t numNoise = 0;
  while (numNoise < kNoiseCells) {
    const int64_t i = index(random), j = index(random);
    numNoise += matrix.cells.emplace(i, j).second ? 1 : 0;
  }
  return matrix;
}

void WriteMatrixMarket(const SparseMatrix& matrix, const std::string& path) {
  std::ofstream file(path);
  file << "%%MatrixMarket matrix coordinate pattern general\n";
  file << kSide << " " << kSide << " " << matrix.cells.size() << "\n";
  for (const auto& [i, j] : matrix.cells) file << i + 1 << " " << j + 1 << "\n";
  ASSERT_TRUE(file.good()) << path;
}

/// The one-factor values of a result file: "<lines> 1 2" then one value per line.
std::vector<int> ReadOneFactorFile(const std::string& path, int64_t expectedLines) {
  std::ifstream file(path);
  int64_t lines = 0, k = 0, s = 0;
  file >> lines >> k >> s;
  EXPECT_EQ(lines, expectedLines) << path;
  EXPECT_EQ(k, 1) << path;
  EXPECT_EQ(s, 2) << path;
  std::vector<int> values(static_cast<size_t>(expectedLines), -1);
  for (int& value : values) file >> value;
  EXPECT_FALSE(file.fail()) << path;
  for (int value : values) EXPECT_TRUE(value == 0 || value == 1) << path;
  return values;
}

TEST(LargeProblem, PastTwoToTheThirtyOneDataBits) {
  TemporaryDirectory work;
  const SparseMatrix matrix = MakePlantedMatrix();
  WriteMatrixMarket(matrix, work.File("data.mtx"));
  const int64_t numListed = static_cast<int64_t>(matrix.cells.size());

  const ProgramRun run = RunProgram(PACKED_FACTORIZER_PATH, {"-s", "data.mtx", "-k", "1", "--rounds", "1", "--seed", "7",
                                                             "-D", "usage.txt", "-b", "basis.txt"},
                                    {.workingDirectory = work.path});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");

  const std::vector<int> usage = ReadOneFactorFile(work.File("usage.txt"), kSide);
  const std::vector<int> basis = ReadOneFactorFile(work.File("basis.txt"), kSide);
  int64_t usedRows = 0, usedCols = 0, overlap = 0;
  for (int value : usage) usedRows += value;
  for (int value : basis) usedCols += value;
  for (const auto& [i, j] : matrix.cells) overlap += usage[i] == 1 && basis[j] == 1 ? 1 : 0;
  const int64_t error = usedRows * usedCols + numListed - 2 * overlap;

  // s − 1 = 1, so the objective is the error itself; below 10^6 it prints as an integer.
  ASSERT_LT(error, 1000000);
  const std::string expectedObjective = std::to_string(error);
  EXPECT_EQ(run.standardOutput,
            "Iteration 0: " + expectedObjective + " (best so far)\nDone: best result=" + expectedObjective + "\n");
  // The factor was found (every row, the four columns): at most the noise remains.
  EXPECT_EQ(usedRows, kSide);
  EXPECT_LE(error, kNoiseCells);

  // The level engine keeps its 32-bit totals and refuses the file before reading its entries.
  const ProgramRun level = RunProgram(LEVEL_FACTORIZER_PATH, {"-s", "data.mtx", "-k", "1", "-D", "level-usage.txt",
                                                              "-b", "level-basis.txt"},
                                      {.workingDirectory = work.path});
  EXPECT_EQ(level.exitStatus, 1);
  EXPECT_EQ(level.standardError, std::string("level-factorizer: data file 'data.mtx': the problem is too large: n·m·(s-1) = ") +
                                     "46341·46341·1 = 2147488281 must be below 2147483647\n");
  EXPECT_EQ(work.List(), "basis.txt data.mtx usage.txt ");
}

TEST(LargeProblem, ErrorSumPastTwoToTheThirtyOne) {
  constexpr int64_t kRows = 1600, kCols = 1600, kLevels = 1000;
  TemporaryDirectory work;
  std::mt19937_64 random(1221);
  std::uniform_int_distribution<int64_t> value(900, kLevels - 1);
  int64_t sum = 0;
  {
    std::string text = std::to_string(kRows) + " " + std::to_string(kCols) + " " + std::to_string(kLevels) + "\n";
    for (int64_t i = 0; i < kRows; ++i) {
      for (int64_t j = 0; j < kCols; ++j) {
        const int64_t v = value(random);
        sum += v;
        text += std::to_string(v);
        text += j + 1 == kCols ? '\n' : ' ';
      }
    }
    work.Write("data.txt", text);
  }
  ASSERT_GT(sum, int64_t{1} << 31);

  const ProgramRun run = RunProgram(PACKED_FACTORIZER_PATH, {"-s", "data.txt", "-k", "0", "--rounds", "1", "-D", "usage.txt",
                                                             "-b", "basis.txt", "--report", "report.json"},
                                    {.workingDirectory = work.path});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  std::ostringstream objective;
  objective << static_cast<double>(sum) / static_cast<double>(kLevels - 1);
  EXPECT_EQ(run.standardOutput, "Iteration 0: " + objective.str() + " (best so far)\nDone: best result=" + objective.str() + "\n");
  const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(work.File("report.json")));
  EXPECT_EQ(report["round_results"][0]["error"].get<int64_t>(), sum);
  EXPECT_EQ(report["best"]["error"].get<int64_t>(), sum);
  EXPECT_EQ(report["best"]["empty_error"].get<int64_t>(), sum);
}

}  // namespace
