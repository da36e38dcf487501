/**
 * @file SearchModeRunTest.cpp
 * @brief The sweep run of the program: one line per k, the result files of every step under
 *        their documented names with the step's pair, and refused destinations before any work.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <sstream>

#include "app/SearchModeRun.h"
#include "engine/PackedFactorizationProblem.h"
#include "run/SearchModeOptions.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"
#include "tests/support/ScriptedStochastic.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

/// The values of a result file after its three header lines, as rows.
PlantedRows ReadResultRows(const std::string& contents, int32_t* numLines, int32_t* numValues) {
  std::istringstream in(contents);
  int32_t s = 0;
  in >> *numLines >> *numValues >> s;
  // The third header number, s, is read only to step past it. The two counts size the table and
  // also stay in the caller's variables, so a test can check the shape the file declares as well
  // as the values.
  PlantedRows rows(*numLines, std::vector<int32_t>(*numValues));
  for (auto& row : rows) {
    for (int32_t& value : row) in >> value;
  }
  return rows;
}

// Preparation, sweep and files are checked together: the files are read back, the error is
// recomputed from them in plain integers, and the printed line has to show that same error.
TEST(SearchModeRun, SweepWritesOneLineAndOneFilePairPerFactorCount) {
  const PlantedPair pair = PlantPair(3, 40, 25, 3, 3, 0.05);
  PackedProblem packed(pair.data, 25, 3, 1);
  const PackedFactorizationProblem problem{packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &packed.infoM,
                                           &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get(), false};
  TemporaryDirectory directory;
  SearchModeOptions options;
  std::string message;
  ASSERT_TRUE(options.ParseSweep("1:3", &message));
  ScriptedStochastic stochastic(40, {0, 7});
  std::ostringstream lines;
  SearchModeRun run(&lines);
  // The step suffix goes before an extension and at the end of a name without one, so u.txt
  // becomes u.k1.txt while b becomes b.k1. This call must succeed before RunSweep, and returns 0
  // when it does.
  ASSERT_EQ(run.PrepareSweepFiles(options, directory.File("u.txt"), directory.File("b"), "", "", &message), 0) << message;
  RunControl control;
  control.numRounds = 2;
  std::vector<int32_t> stepsWritten;
  ASSERT_TRUE(run.RunSweep(problem, &stochastic, options, &control,
                           [&](const SweepStepResult& step) { stepsWritten.push_back(step.numFactors); }, &message))
      << message;
  EXPECT_EQ(stepsWritten, (std::vector<int32_t>{1, 2, 3}));

  EXPECT_EQ(directory.List(), "b.k1 b.k2 b.k3 u.k1.txt u.k2.txt u.k3.txt ");
  std::istringstream output(lines.str());
  std::string line;
  // Starting from the largest value lets k = 1 pass with any error; from then on, one more factor
  // must not give a worse fit.
  int64_t previousError = INT64_MAX;
  for (int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(testing::Message() << "k=" << k);
    ASSERT_TRUE(std::getline(output, line));
    EXPECT_EQ(line.rfind("k=" + std::to_string(k) + " objective=", 0), 0u) << line;
    int32_t numLines = 0, numValues = 0;
    const PlantedRows usage = ReadResultRows(TemporaryDirectory::Read(directory.File("u.k" + std::to_string(k) + ".txt")), &numLines, &numValues);
    EXPECT_EQ(numLines, 40);
    EXPECT_EQ(numValues, k);
    PlantedRows basisTransposed = ReadResultRows(TemporaryDirectory::Read(directory.File("b.k" + std::to_string(k))), &numLines, &numValues);
    EXPECT_EQ(numLines, 25);
    PlantedRows basis(k, std::vector<int32_t>(25));
    for (int32_t j = 0; j < 25; ++j) {
      // The basis file has one line per data column with k values on it, so the indices are
      // swapped to get the k × 25 form that PlainMaxMinError is given.
      for (int32_t l = 0; l < k; ++l) basis[l][j] = basisTransposed[j][l];
    }
    // The printed objective is the files' pair's error / (s - 1).
    const int64_t error = PlainMaxMinError(pair.data, usage, basis);
    std::ostringstream objective;
    // s is 3, so the divisor is 2: an error of 5 is looked up as "objective=2.5 ". The trailing
    // space keeps it from matching a longer number such as 2.57.
    objective << "objective=" << static_cast<double>(error) / 2 << " ";
    EXPECT_NE(line.find(objective.str()), std::string::npos) << line;
    EXPECT_LE(error, previousError);
    previousError = error;
  }
  EXPECT_FALSE(std::getline(output, line));
}

TEST(SearchModeRun, UnwritableStepDestinationIsRefusedBeforeAnyWork) {
  TemporaryDirectory directory;
  directory.Write("keep.txt", "old");
  ASSERT_EQ(0, mkdir(directory.File("u.k2.txt").c_str(), 0700));  // the k = 2 destination is a directory
  SearchModeOptions options;
  std::string message;
  ASSERT_TRUE(options.ParseSweep("1:3", &message));
  std::ostringstream lines;
  SearchModeRun run(&lines);
  // RunSweep is not called here, so the refusal has to come from the preparation. The blocked step
  // is the middle one, which means anything already prepared for k = 1 must be gone again for the
  // listing below to hold.
  EXPECT_EQ(run.PrepareSweepFiles(options, directory.File("u.txt"), "", "", "", &message), 1);
  EXPECT_NE(message.find("u.k2.txt"), std::string::npos) << message;
  EXPECT_EQ(directory.List(), "keep.txt u.k2.txt ");  // no temporary file left behind
  EXPECT_EQ(lines.str(), "");
}

}  // namespace
