/**
 * @file ParallelRoundsProgramTest.cpp
 * @brief packed-factorizer with rounds at the same time writes exactly what packed-factorizer-serial
 *        writes: the same standard output and the same bytes in both result files, at 1, 2, 3 and
 *        16 threads, on inputs where many rounds tie.
 *
 * Both programs draw their first rows from rand() seeded with the time in seconds, so a pair of
 * runs is compared only when both started within one second (checked around the pair; a pair
 * that straddles a second boundary is run again). On a machine so slow that no pair of five
 * falls into one second (sanitizer builds under load), the pair is run with one fixed --seed
 * instead, so the comparison of the two builds is never skipped.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/PlantedFactorization.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

struct ProgramOutcome {
  ProgramRun run;
  std::string usageFile, basisFile;
};

ProgramOutcome RunInDirectory(const TemporaryDirectory& directory, const char* program, const std::string& dataFile,
                              int k, bool binaryUsage, const char* seed = nullptr) {
  std::vector<std::string> arguments = {program, "-s", dataFile, "-k", std::to_string(k), "-D", "usage.txt", "-b", "basis.txt"};
  if (binaryUsage) arguments.push_back("-e");
  if (seed != nullptr) arguments.insert(arguments.end(), {"--seed", seed});
  ProgramOutcome outcome;
  outcome.run = RunProgram(program, arguments, {.workingDirectory = directory.path});
  outcome.usageFile = TemporaryDirectory::Read(directory.File("usage.txt"));
  outcome.basisFile = TemporaryDirectory::Read(directory.File("basis.txt"));
  return outcome;
}

std::string DataFileText(int32_t n, int32_t m, int32_t s, const std::vector<int32_t>& values) {
  std::ostringstream text;
  text << n << " " << m << " " << s << "\n";
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) text << values[static_cast<size_t>(i) * m + j] << (j + 1 < m ? " " : "\n");
  }
  return text.str();
}

struct Case {
  const char* what;
  std::string dataFileText;
  int k;
  bool binaryUsage;
};

TEST(ParallelRoundsProgram, WritesWhatTheSerialBuildWrites) {
  const Case cases[] = {
      // 6 rows for 20 rounds: every first row comes back, so equal rounds follow better ones.
      {"graded 6 x 5, rounds tie", "6 5 4\n3 3 0 0 1\n3 3 0 0 0\n0 1 3 3 3\n0 0 3 3 2\n3 3 3 3 3\n1 0 2 2 2\n", 2, false},
      {"k = 0, every round ties", "3 4 3\n0 1 2 2\n2 2 0 0\n0 1 1 2\n", 0, false},
      {"planted 60 x 45, s = 3", DataFileText(60, 45, 3, PlantFactorization(7, 60, 45, 3, 3, 0.05)), 3, false},
      {"planted 80 x 40, s = 2, binary usage", DataFileText(80, 40, 2, PlantFactorization(8, 80, 40, 2, 4, 0.03)), 4, true},
  };
  const char* const savedThreads = std::getenv("OMP_NUM_THREADS");
  const std::string restoreThreads = savedThreads == nullptr ? "" : savedThreads;
  for (const Case& c : cases) {
    TemporaryDirectory serialDirectory, parallelDirectory;
    const std::string serialData = serialDirectory.Write("data.txt", c.dataFileText);
    const std::string parallelData = parallelDirectory.Write("data.txt", c.dataFileText);
    for (const char* threads : {"1", "2", "3", "16"}) {
      SCOPED_TRACE(testing::Message() << c.what << ", OMP_NUM_THREADS=" << threads);
      setenv("OMP_NUM_THREADS", threads, 1);
      bool compared = false;
      for (int attempt = 0; attempt < 6 && !compared; ++attempt) {
        // The last attempt fixes the seed: the builds are compared however slow the machine is.
        const char* const seed = attempt == 5 ? "12345" : nullptr;
        const std::time_t before = std::time(nullptr);
        const ProgramOutcome serial =
            RunInDirectory(serialDirectory, PACKED_FACTORIZER_SERIAL_PATH, serialData, c.k, c.binaryUsage, seed);
        const ProgramOutcome parallel =
            RunInDirectory(parallelDirectory, PACKED_FACTORIZER_PATH, parallelData, c.k, c.binaryUsage, seed);
        if (seed == nullptr && std::time(nullptr) != before) continue;  // the two runs may have drawn differently
        compared = true;
        ASSERT_EQ(serial.run.exitStatus, 0) << serial.run.standardError;
        ASSERT_EQ(parallel.run.exitStatus, 0) << parallel.run.standardError;
        EXPECT_EQ(parallel.run.standardOutput, serial.run.standardOutput);
        EXPECT_EQ(parallel.run.standardError, "");
        EXPECT_EQ(parallel.usageFile, serial.usageFile);
        EXPECT_EQ(parallel.basisFile, serial.basisFile);
        EXPECT_NE(serial.usageFile, "");
      }
    }
  }
  if (savedThreads == nullptr) {
    unsetenv("OMP_NUM_THREADS");
  } else {
    setenv("OMP_NUM_THREADS", restoreThreads.c_str(), 1);
  }
}

}  // namespace
