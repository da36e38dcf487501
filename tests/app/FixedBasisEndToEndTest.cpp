/**
 * @file FixedBasisEndToEndTest.cpp
 * @brief --basis-in through both builds of packed-factorizer: the usage fitted to the basis of an
 *        earlier run (the greedy usage rule, or cell-wise optimal with --thorough), the basis
 *        written back unchanged, the round and Done lines, the report; every refusal one line
 *        with nothing written; level-factorizer refuses the option.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/MatrixFileText.h"
#include "tests/support/PlantedPair.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/ReferenceFactorization.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

/// The lines a fit prints for its error / (s − 1), in the stream's default notation.
std::string FitLines(int64_t error, int32_t s) {
  std::ostringstream objective;
  objective << static_cast<double>(error) / (s - 1);
  return "Iteration 0: " + objective.str() + " (best so far)\nDone: best result=" + objective.str() + "\n";
}

/// True when no single usage value can be changed (within 0..s-1, or {0, s-1} when binary)
/// to lower the row's error against `basis`.
bool IsCellWiseOptimal(const IntRows& data, const IntRows& usage, const IntRows& basis, int32_t s, bool binary) {
  for (size_t i = 0; i < data.size(); ++i) {
    const int32_t rowError = MaxMinError({data[i]}, {usage[i]}, basis);
    for (size_t l = 0; l < basis.size(); ++l) {
      for (int32_t v = 0; v < s; ++v) {
        if (binary && v != 0 && v != s - 1) continue;
        std::vector<int32_t> changed = usage[i];
        changed[l] = v;
        if (MaxMinError({data[i]}, {changed}, basis) < rowError) return false;
      }
    }
  }
  return true;
}

class FixedBasis : public testing::TestWithParam<const char*> {
 protected:
  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(GetParam(), arguments, {.workingDirectory = directory.path});
  }
  std::string Read(const std::string& name) const { return TemporaryDirectory::Read(directory.File(name)); }
  TemporaryDirectory directory;
};

// The basis of a run on one data set, fitted to the rows of another (the same rows, the rows of
// a noisy copy, or fewer rows than factors). Default and -e: the usage is the greedy usage rule
// of every row against that basis; --thorough: cell-wise optimal and never worse than without.
TEST_P(FixedBasis, FitsTheUsageToTheBasisOfARun) {
  const PlantedPair binary = PlantPair(3, 60, 30, 2, 4, 0.05);
  const PlantedPair graded = PlantPair(4, 50, 24, 4, 3, 0.08);
  const PlantedPair graded2 = PlantPair(5, 50, 24, 4, 3, 0.08);
  const IntRows gradedFirstRows(graded.data.begin(), graded.data.begin() + 2);
  const struct {
    const char* name;
    const IntRows& runData;
    const IntRows& fitData;
    int32_t s, k;
  } cases[] = {
      {"binary, same rows", binary.data, binary.data, 2, 4},
      {"graded, same rows", graded.data, graded.data, 4, 3},
      {"graded, other rows", graded.data, graded2.data, 4, 3},
      {"graded, two rows for three factors", graded.data, gradedFirstRows, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    directory.Write("run.txt", DataFileText(c.runData, c.s));
    directory.Write("fit.txt", DataFileText(c.fitData, c.s));
    const ProgramRun run = Run({"-s", "run.txt", "-k", std::to_string(c.k), "-b", "b.txt", "--seed", "5", "--rounds", "3"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const std::string basisText = Read("b.txt");
    const IntRows basis = Transpose(ReadResultRows(basisText), c.k);
    int64_t greedyError = -1;
    for (const char* mode : {"", "-e", "--thorough"}) {
      SCOPED_TRACE(mode);
      std::vector<std::string> arguments{"-s", "fit.txt", "--basis-in", "b.txt", "-D", "u.txt", "-b", "b2.txt"};
      if (*mode != '\0') arguments.push_back(mode);
      const ProgramRun fit = Run(arguments);
      ASSERT_EQ(fit.exitStatus, 0) << fit.standardError;
      EXPECT_EQ(fit.standardError, "");
      EXPECT_EQ(Read("b2.txt"), basisText);
      const IntRows usage = ReadResultRows(Read("u.txt"));
      ASSERT_EQ(usage.size(), c.fitData.size());
      const int64_t error = MaxMinError(c.fitData, usage, basis);
      EXPECT_EQ(fit.standardOutput, FitLines(error, c.s));
      const bool binaryUsage = std::string(mode) == "-e";
      if (std::string(mode) == "--thorough") {
        EXPECT_LE(error, greedyError);
        EXPECT_TRUE(IsCellWiseOptimal(c.fitData, usage, basis, c.s, false));
        continue;
      }
      for (size_t i = 0; i < c.fitData.size(); ++i) {
        EXPECT_EQ(usage[i], ReferenceGreedyCover(c.fitData[i], basis, c.s, binaryUsage).values) << "row " << i;
      }
      if (!binaryUsage) greedyError = error;
    }
  }
}

// An exact planted pair: the thorough run fits it without error, and so does the usage fitted to
// its basis, in every mode.
TEST_P(FixedBasis, TheBasisOfAnExactFitIsFittedExactly) {
  const PlantedPair pair = PlantPair(5, 80, 40, 2, 4, 0.0);
  directory.Write("data.txt", DataFileText(pair.data, 2));
  const ProgramRun run = Run({"-s", "data.txt", "-k", "4", "--thorough", "-b", "b.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  ASSERT_NE(run.standardOutput.find("Done: best result=0\n"), std::string::npos) << run.standardOutput;
  for (const char* mode : {"-k4", "-e", "--thorough"}) {
    const ProgramRun fit = Run({"-s", "data.txt", "--basis-in", "b.txt", mode});
    ASSERT_EQ(fit.exitStatus, 0) << mode << ": " << fit.standardError;
    EXPECT_EQ(fit.standardOutput, FitLines(0, 2)) << mode;
  }
}

TEST_P(FixedBasis, TheReportHasOneRoundAndTheFitsFigures) {
  directory.Write("data.txt", "3 2 3\n2 0\n0 1\n2 1\n");
  directory.Write("b.txt", "2\n2\n3\n2 0 \n0 1 \n");
  const ProgramRun fit = Run({"-s", "data.txt", "--basis-in", "b.txt", "-D", "u.txt", "--report", "r.json"});
  ASSERT_EQ(fit.exitStatus, 0) << fit.standardError;
  EXPECT_EQ(Read("u.txt"), "3\n2\n3\n2 0 \n0 1 \n2 1 \n");
  const nlohmann::json report = nlohmann::json::parse(Read("r.json"));
  EXPECT_EQ(report["basis_in_file"], "b.txt");
  EXPECT_EQ(report["factors"], 2);
  EXPECT_EQ(report["rounds"], 1);
  ASSERT_EQ(report["round_results"].size(), 1u);
  EXPECT_EQ(report["round_results"][0]["round"], 0);
  EXPECT_EQ(report["round_results"][0]["error"], 0);
  EXPECT_EQ(report["round_results"][0]["finished"], true);
  EXPECT_EQ(report["best"]["error"], 0);
  EXPECT_EQ(report["best"]["empty_error"], 6);
}

// Every refusal: one line naming the problem, its status, no output, nothing written or changed.
TEST_P(FixedBasis, RefusalsWriteNothing) {
  directory.Write("data.txt", "3 2 3\n2 0\n0 1\n2 1\n");
  directory.Write("b.txt", "2\n2\n3\n2 0 \n0 1 \n");
  directory.Write("wide.txt", "3\n2\n3\n2 0 \n0 1 \n1 1 \n");
  directory.Write("levels.txt", "2\n2\n4\n2 0 \n0 1 \n");
  directory.Write("bad.txt", "2\n2\n3\n2 0 \n0 3 \n");
  directory.Write("u.txt", "old");
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    const char* expectedPart;
  } cases[] = {
      {{"--basis-in", "wide.txt"}, 1, "basis file 'wide.txt' has 3 columns, data file 'data.txt' has 2"},
      {{"--basis-in", "levels.txt"}, 1, "basis file 'levels.txt' has s = 4, data file 'data.txt' has s = 3"},
      {{"--basis-in", "bad.txt"}, 1, "basis file 'bad.txt'"},
      {{"--basis-in", "none.txt"}, 1, "cannot open basis file 'none.txt'"},
      {{"--basis-in", "b.txt", "--time-limit", "0"}, 1, "no round finished within the time limit"},
      {{"--basis-in", "b.txt", "-k", "3"}, 2, "-k 3 differs from k = 2 of basis file 'b.txt'"},
      {{"--basis-in", "b.txt", "--sweep", "1:2"}, 2, "options --basis-in and --sweep exclude each other"},
      {{"--basis-in", "b.txt", "--rounds", "5"}, 2, "options --basis-in and --rounds exclude each other"},
      {{"--basis-in", "b.txt", "-b", "b.txt"}, 2, "-b 'b.txt' is the basis file 'b.txt'"},
      {{"--basis-in", "-"}, 2, "invalid --basis-in '-'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"-s", "data.txt", "-D", "u.txt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = Run(arguments);
    SCOPED_TRACE(run.standardError);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_NE(run.standardError.find(c.expectedPart), std::string::npos);
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1);
    EXPECT_EQ(directory.List(), "b.txt bad.txt data.txt levels.txt u.txt wide.txt ");
    EXPECT_EQ(Read("u.txt"), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, FixedBasis, testing::Values(PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH));

// level-factorizer has no fixed-basis mode: an unknown option, status 2, nothing written.
TEST(FixedBasisInLevelFactorizer, IsRefused) {
  TemporaryDirectory directory;
  directory.Write("data.txt", "3 2 3\n2 0\n0 1\n2 1\n");
  directory.Write("b.txt", "2\n2\n3\n2 0 \n0 1 \n");
  const ProgramRun run = RunProgram(LEVEL_FACTORIZER_PATH, {"-s", "data.txt", "-k", "2", "-D", "u.txt", "-b", "b2.txt",
                                                            "--basis-in", "b.txt"},
                                    {.workingDirectory = directory.path});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError.rfind("level-factorizer: unrecognized option '--basis-in'\n", 0), 0u) << run.standardError;
  EXPECT_EQ(directory.List(), "b.txt data.txt ");
}

}  // namespace
