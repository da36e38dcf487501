/**
 * @file GainStartEndToEndTest.cpp
 * @brief --init through both builds: invalid uses refused with one line and status 2 before any
 *        work; gain starts give the same lines and files at every thread count and in both
 *        builds, with and without missing cells and --thorough; --init farthest is the default
 *        run; level-factorizer refuses the option.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/MatrixFileText.h"
#include "tests/support/PlantedPair.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

ProgramRun RunIn(const char* program, const TemporaryDirectory& directory, const std::vector<std::string>& arguments,
                 const std::string& threads = "") {
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  if (!threads.empty()) setenv("OMP_NUM_THREADS", threads.c_str(), 1);
  ProgramRun run = RunProgram(program, all, {.workingDirectory = directory.path});
  if (!threads.empty()) unsetenv("OMP_NUM_THREADS");
  return run;
}

/// What a run leaves: its standard output and both result files.
std::string Outcome(const ProgramRun& run, const TemporaryDirectory& directory) {
  return run.standardOutput + "|" + TemporaryDirectory::Read(directory.File("u.txt")) + "|" +
         TemporaryDirectory::Read(directory.File("b.txt"));
}

class GainStart : public testing::TestWithParam<const char*> {
 protected:
  TemporaryDirectory directory;
};

TEST_P(GainStart, InvalidUsesAreRefusedBeforeAnyWork) {
  directory.Write("data.txt", "3 2 2\n1 0\n0 1\n1 1\n");
  directory.Write("b.txt", "2\n2\n2\n1 0 \n0 1 \n");
  directory.Write("u.txt", "old");
  const struct {
    std::vector<std::string> arguments;
    const char* expectedPart;
    size_t numLines;
    int exitStatus;
  } cases[] = {
      {{"-k", "2", "--init", "gains"}, "invalid --init 'gains': expected farthest or gain", 1, 2},
      {{"-k", "2", "--init", ""}, "invalid --init '': expected farthest or gain", 1, 2},
      {{"-k", "2", "--init"}, "requires an argument", 2, 2},
      {{"--basis-in", "b.txt", "--init", "gain"}, "options --basis-in and --init exclude each other", 1, 2},
      {{"-k", "4", "--init", "gain"}, "the number of factors k is 4; it must lie between 0 and the number of data rows n = 3", 1, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"-s", "data.txt", "-D", "u.txt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = RunIn(GetParam(), directory, arguments);
    SCOPED_TRACE(run.standardError);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_NE(run.standardError.find(c.expectedPart), std::string::npos);
    EXPECT_EQ(static_cast<size_t>(std::count(run.standardError.begin(), run.standardError.end(), '\n')), c.numLines);
    EXPECT_EQ(directory.List(), "b.txt data.txt u.txt ");
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("u.txt")), "old");
  }
}

// Both builds at two thread counts give one outcome per data set and mode; the serial build's
// is compared across the parameter by running it here too.
TEST_P(GainStart, RunsAreTheSameAtEveryThreadCountAndInBothBuilds) {
  const PlantedPair boolean = PlantPair(3, 90, 40, 2, 5, 0.03);
  const PlantedPair graded = PlantPair(4, 60, 30, 17, 4, 0.03);
  directory.Write("d2.txt", DataFileText(boolean.data, 2));
  directory.Write("d17.txt", DataFileText(graded.data, 17));
  // Missing cells: every seventh value of the graded table written as "?".
  std::string text = "60 30 17\n";
  for (size_t i = 0; i < graded.data.size(); ++i) {
    for (size_t j = 0; j < graded.data[i].size(); ++j) {
      text += (i * 30 + j) % 7 == 3 ? "?" : std::to_string(graded.data[i][j]);
      text += j + 1 < graded.data[i].size() ? " " : "\n";
    }
  }
  directory.Write("dmiss.txt", text);
  const std::vector<std::vector<std::string>> runs = {
      {"-s", "d2.txt", "-k", "5", "--init", "gain"},
      {"-s", "d17.txt", "-k", "4", "--init", "gain", "--rounds", "6"},
      {"-s", "dmiss.txt", "-k", "4", "--init", "gain", "--missing", "?", "--rounds", "6"},
      {"-s", "d2.txt", "-k", "5", "--init", "gain", "--thorough", "--rounds", "4"},
  };
  for (const auto& arguments : runs) {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--seed", "5", "-D", "u.txt", "-b", "b.txt"});
    SCOPED_TRACE(all[1] + " " + all.back());
    const ProgramRun reference = RunIn(PACKED_FACTORIZER_SERIAL_PATH, directory, all);
    ASSERT_EQ(reference.exitStatus, 0) << reference.standardError;
    const std::string expected = Outcome(reference, directory);
    for (const char* threads : {"1", "3"}) {
      const ProgramRun run = RunIn(GetParam(), directory, all, threads);
      ASSERT_EQ(run.exitStatus, 0) << run.standardError;
      EXPECT_EQ(Outcome(run, directory), expected) << threads << " threads";
    }
  }
  // --init farthest is the default start, and gain starts change this run.
  const std::vector<std::string> plain{"-s", "d2.txt", "-k", "5", "--seed", "5", "-D", "u.txt", "-b", "b.txt"};
  const ProgramRun byDefault = RunIn(GetParam(), directory, plain);
  const std::string defaultOutcome = Outcome(byDefault, directory);
  std::vector<std::string> farthest = plain, gain = plain;
  farthest.insert(farthest.end(), {"--init", "farthest"});
  gain.insert(gain.end(), {"--init", "gain"});
  EXPECT_EQ(Outcome(RunIn(GetParam(), directory, farthest), directory), defaultOutcome);
  EXPECT_NE(Outcome(RunIn(GetParam(), directory, gain), directory), defaultOutcome);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, GainStart, testing::Values(PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH));

TEST(GainStartInLevelFactorizer, IsRefused) {
  TemporaryDirectory directory;
  directory.Write("data.txt", "3 2 3\n2 0\n0 1\n2 1\n");
  const ProgramRun run = RunIn(LEVEL_FACTORIZER_PATH, directory, {"-s", "data.txt", "-k", "2", "-D", "u.txt", "--init", "gain"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError.rfind("level-factorizer: unrecognized option '--init'\n", 0), 0u) << run.standardError;
  EXPECT_EQ(directory.List(), "data.txt ");
}

}  // namespace
