/**
 * @file UserControlsEndToEndTest.cpp
 * @brief The options every factorizer shares, end to end on all four programs: long and short
 *        forms, --version, --seed, --rounds, --threads, --time-limit, --progress and --report,
 *        and every invalid value.
 *
 * Runs are made reproducible with --seed, so outputs and result files are compared byte for
 * byte between spellings, thread counts and builds. The report's exact figures are checked
 * against figures this test recomputes from the data and the written result files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/ProgramRunner.h"
#include "tests/support/ResultFileText.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

struct Program {
  const char* path;
  bool packed;  ///< packed-factorizer (else level-factorizer)
  bool serial;  ///< built without OpenMP
};

const Program kPrograms[] = {
    {PACKED_FACTORIZER_PATH, true, false},
    {PACKED_FACTORIZER_SERIAL_PATH, true, true},
    {LEVEL_FACTORIZER_PATH, false, false},
    {LEVEL_FACTORIZER_SERIAL_PATH, false, true},
};

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

/// An n × m matrix of values 0..s-1 with some structure (a few planted row patterns plus noise),
/// so that different first rows lead to different rounds.
std::vector<std::vector<int>> MakeData(int n, int m, int s, unsigned generatorSeed) {
  std::mt19937 generator(generatorSeed);
  std::vector<std::vector<int>> patterns(4, std::vector<int>(static_cast<size_t>(m)));
  for (auto& pattern : patterns)
    for (int& value : pattern) value = static_cast<int>(generator() % s);
  std::vector<std::vector<int>> data(static_cast<size_t>(n));
  for (auto& row : data) {
    row = patterns[generator() % patterns.size()];
    for (int& value : row)
      if (generator() % 5 == 0) value = static_cast<int>(generator() % s);
  }
  return data;
}

int CountRoundLines(const std::string& output) {
  int count = 0;
  for (size_t at = 0; (at = output.find("Iteration ", at)) != std::string::npos; ++at) ++count;
  return count;
}

class UserControls : public testing::Test {
 protected:
  void SetUp() override {
    data = MakeData(40, 12, 3, 11);
    directory.Write("data.txt", FormatDataFile(data, 3));
  }
  /// Runs `program` in the test directory, with `environment` entries ("NAME=value") set.
  ProgramRun Run(const Program& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {}) const {
    if (environment.empty()) return RunProgram(program.path, arguments, {.workingDirectory = directory.path});
    std::vector<std::string> all = environment;
    all.push_back(program.path);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/env", all, {.workingDirectory = directory.path});
  }
  std::string Read(const std::string& name) const { return TemporaryDirectory::Read(directory.File(name)); }

  std::vector<std::vector<int>> data;
  TemporaryDirectory directory;
};

// A kernel variant forced through FACTORIZER_KERNELS that is no variant, or that this processor
// lacks, ends the packed programs with one line before any file is touched; the level engine
// uses no such kernels and runs.
TEST_F(UserControls, ForcedKernelVariantMustExist) {
  const std::string avx512 = "avx512";
  const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("avx512vpopcntdq");
  std::vector<std::string> refused = {"sse9"};
  if (!hasAvx512) refused.push_back(avx512);
  for (const std::string& variant : refused) {
    for (const Program& program : kPrograms) {
      SCOPED_TRACE(std::string(program.path) + " FACTORIZER_KERNELS=" + variant);
      directory.Write("usage.txt", "previous usage\n");
      std::filesystem::remove(directory.File("basis.txt"));
      const ProgramRun run = Run(program, {"-s", "data.txt", "-k", "2", "-D", "usage.txt", "-b", "basis.txt"},
                                 {"FACTORIZER_KERNELS=" + variant});
      if (!program.packed) {
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        continue;
      }
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.standardOutput, "");
      EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
      EXPECT_EQ(run.standardError.rfind(BaseName(program.path) + ": FACTORIZER_KERNELS='" + variant + "'", 0), 0u)
          << run.standardError;
      EXPECT_NE(run.standardError.find("baseline"), std::string::npos) << run.standardError;
      EXPECT_EQ(Read("usage.txt"), "previous usage\n");
      EXPECT_FALSE(std::filesystem::exists(directory.File("basis.txt")));
      // Checked first: a data file that does not exist is not even looked at.
      const ProgramRun missingData = Run(program, {"-s", "missing.txt", "-k", "2"}, {"FACTORIZER_KERNELS=" + variant});
      EXPECT_EQ(missingData.exitStatus, 1);
      EXPECT_EQ(missingData.standardError, run.standardError);
    }
  }
}

TEST_F(UserControls, LongAndShortFormsGiveIdenticalRuns) {
  const std::vector<std::vector<std::string>> spellings = {
      {"-s", "data.txt", "-k", "3", "-D", "usage.txt", "-b", "basis.txt", "--seed", "42", "--rounds", "5"},
      {"--data", "data.txt", "--factors", "3", "--usage", "usage.txt", "--basis", "basis.txt", "--seed", "42", "--rounds", "5"},
      {"--data=data.txt", "--factors=3", "--usage=usage.txt", "--basis=basis.txt", "--seed=42", "--rounds=5"},
      {"--rounds=5", "-bbasis.txt", "--seed", "42", "ignored", "-k3", "--usage", "usage.txt", "-sdata.txt"},
  };
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    std::string firstOutput, firstUsage, firstBasis;
    for (const auto& arguments : spellings) {
      SCOPED_TRACE(arguments[0] + " " + arguments[1]);
      const ProgramRun run = Run(program, arguments);
      ASSERT_EQ(run.exitStatus, 0) << run.standardError;
      EXPECT_EQ(run.standardError, "");
      EXPECT_EQ(CountRoundLines(run.standardOutput), 5);
      if (firstOutput.empty()) {
        firstOutput = run.standardOutput, firstUsage = Read("usage.txt"), firstBasis = Read("basis.txt");
        continue;
      }
      EXPECT_EQ(run.standardOutput, firstOutput);
      EXPECT_EQ(Read("usage.txt"), firstUsage);
      EXPECT_EQ(Read("basis.txt"), firstBasis);
    }
    if (program.packed) {  // -e and --binary-usage
      const ProgramRun shortForm = Run(program, {"-s", "data.txt", "-k", "3", "-e", "--seed", "3", "-D", "short.txt"});
      const ProgramRun longForm = Run(program, {"-s", "data.txt", "-k", "3", "--binary-usage", "--seed", "3", "-D", "long.txt"});
      EXPECT_EQ(shortForm.standardOutput, longForm.standardOutput);
      EXPECT_EQ(Read("short.txt"), Read("long.txt"));
      for (const auto& row : ParseResultRows(Read("long.txt")))
        for (int value : row) EXPECT_TRUE(value == 0 || value == 2) << value;
    }
  }
}

// One seed, one result: at every thread count, by option or by OMP_NUM_THREADS, and in both
// builds of each program. A different seed must not simply be ignored: some seed in a handful
// gives different round lines.
TEST_F(UserControls, SeedGivesByteIdenticalRunsAtEveryThreadCountAndInBothBuilds) {
  const std::vector<std::vector<std::string>> environments = {{"OMP_NUM_THREADS=1"}, {"OMP_NUM_THREADS=2"}, {"OMP_NUM_THREADS=3"},
                                                              {"OMP_NUM_THREADS=16"}};
  for (const bool packed : {true, false}) {
    SCOPED_TRACE(packed ? "packed" : "level");
    const Program& parallel = kPrograms[packed ? 0 : 2];
    const Program& serial = kPrograms[packed ? 1 : 3];
    const std::vector<std::string> arguments = {"-s", "data.txt", "-k", "4", "-D", "usage.txt", "-b", "basis.txt", "--seed", "2024"};
    const ProgramRun reference = Run(serial, arguments);
    ASSERT_EQ(reference.exitStatus, 0) << reference.standardError;
    const std::string usage = Read("usage.txt"), basis = Read("basis.txt");
    std::vector<ProgramRun> runs;
    for (const auto& environment : environments) {
      SCOPED_TRACE(environment[0]);
      const ProgramRun run = Run(parallel, arguments, environment);
      EXPECT_EQ(run.exitStatus, 0) << run.standardError;
      EXPECT_EQ(run.standardOutput, reference.standardOutput);
      EXPECT_EQ(Read("usage.txt"), usage);
      EXPECT_EQ(Read("basis.txt"), basis);
    }
    for (const char* threads : {"1", "5"}) {
      SCOPED_TRACE(std::string("--threads ") + threads);
      std::vector<std::string> withThreads = arguments;
      withThreads.insert(withThreads.end(), {"--threads", threads});
      const ProgramRun run = Run(parallel, withThreads, {"OMP_NUM_THREADS=2"});
      EXPECT_EQ(run.standardOutput, reference.standardOutput);
      EXPECT_EQ(Read("usage.txt"), usage);
      EXPECT_EQ(Read("basis.txt"), basis);
    }
    bool someSeedDiffers = false;
    for (const char* other : {"1", "2", "3", "4", "5"}) {
      const ProgramRun run = Run(serial, {"-s", "data.txt", "-k", "4", "-D", "other.txt", "-b", "other-basis.txt", "--seed", other});
      someSeedDiffers = someSeedDiffers || run.standardOutput != reference.standardOutput;
    }
    EXPECT_TRUE(someSeedDiffers) << "the seed does not reach the draws";
  }
}

TEST_F(UserControls, RoundsSetsTheNumberOfRoundLines) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    for (const int rounds : {1, 3, 25}) {
      const ProgramRun run = Run(program, {"-s", "data.txt", "-k", "2", "-D", "u.txt", "-b", "b.txt", "--rounds", std::to_string(rounds)});
      EXPECT_EQ(run.exitStatus, 0) << run.standardError;
      EXPECT_EQ(CountRoundLines(run.standardOutput), rounds);
      EXPECT_EQ(run.standardOutput.rfind("Iteration " + std::to_string(rounds - 1) + ": "), run.standardOutput.rfind("Iteration "));
      EXPECT_NE(run.standardOutput.find("Done: best result="), std::string::npos);
    }
  }
}

// --time-limit 0: no round may start, so nothing is written and the run fails with one line.
// A short positive limit on many rounds stops early and writes the best round so far. The limit
// counts from the program's start and is this test's running time (two seconds per program):
// half a second was too short for a ThreadSanitizer build on a busy machine to reach its first
// round.
TEST_F(UserControls, TimeLimitStopsStartingRounds) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    {
      TemporaryDirectory work;
      work.Write("data.txt", FormatDataFile(data, 3));
      work.Write("usage.txt", "previous usage\n");
      const ProgramRun run = RunProgram(program.path, {"-s", "data.txt", "-k", "2", "-D", "usage.txt", "-b", "basis.txt", "--report",
                                                       "report.json", "--time-limit", "0"},
                                        {.workingDirectory = work.path});
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.standardOutput, "");
      EXPECT_EQ(run.standardError,
                BaseName(program.path) + ": no round finished within the time limit of 0 seconds; no result file written\n");
      EXPECT_EQ(TemporaryDirectory::Read(work.File("usage.txt")), "previous usage\n");
      EXPECT_EQ(work.List(), "data.txt usage.txt ");
    }
    {
      const std::vector<std::vector<int>> larger = MakeData(300, 60, 4, 5);
      directory.Write("larger.txt", FormatDataFile(larger, 4));
      const ProgramRun run = Run(program, {"-s", "larger.txt", "-k", "6", "-D", "usage.txt", "-b", "basis.txt", "--report", "report.json",
                                           "--rounds", "1000000", "--time-limit", "2"});
      ASSERT_EQ(run.exitStatus, 0) << run.standardError;
      const int numLines = CountRoundLines(run.standardOutput);
      EXPECT_GE(numLines, 1);
      EXPECT_LT(numLines, 1000000);
      const nlohmann::json report = nlohmann::json::parse(Read("report.json"));
      EXPECT_EQ(report["rounds"], 1000000);
      // A round the deadline cut before its first accepted pair has a record and no line.
      int numWithPair = 0;
      for (const auto& round : report["round_results"]) numWithPair += round["objective"].is_null() ? 0 : 1;
      EXPECT_EQ(numWithPair, numLines);
      EXPECT_EQ(report["time_limit_seconds"], 2.0);
      EXPECT_EQ(ParseResultRows(Read("usage.txt")).size(), 300u);
      EXPECT_EQ(ParseResultRows(Read("basis.txt")).size(), 60u);
      EXPECT_NE(run.standardOutput.find("Done: best result=" + report["best"]["objective_printed"].get<std::string>()), std::string::npos);
    }
  }
}

// The report's figures against this test's own arithmetic over the data and the result files.
TEST_F(UserControls, ReportHoldsTheRunAndTheExactFitOfTheWrittenFiles) {
  struct Case {
    const char* what;
    int n, m, s;
    const char* k;
  };
  const Case cases[] = {{"graded data", 40, 12, 3, "3"}, {"Boolean data: false positives and negatives", 30, 20, 2, "4"},
                        {"k = 0: nothing explained", 10, 5, 4, "0"}};
  for (const Program& program : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program.path) + ": " + c.what);
      const std::vector<std::vector<int>> values = MakeData(c.n, c.m, c.s, 99);
      directory.Write("case.txt", FormatDataFile(values, c.s));
      const ProgramRun run = Run(program, {"-s", "case.txt", "-k", c.k, "-D", "usage.txt", "-b", "basis.txt", "--report", "report.json",
                                           "--seed", "77", "--rounds", "4", "--threads", "2"});
      ASSERT_EQ(run.exitStatus, 0) << run.standardError;
      const nlohmann::json report = nlohmann::json::parse(Read("report.json"));
      const auto usage = ParseResultRows(Read("usage.txt")), basis = ParseResultRows(Read("basis.txt"));
      const int k = std::atoi(c.k);
      int64_t error = 0, sum = 0, falsePositives = 0, falseNegatives = 0;
      for (int i = 0; i < c.n; ++i) {
        for (int j = 0; j < c.m; ++j) {
          int reconstructed = 0;
          for (int l = 0; l < k; ++l) reconstructed = std::max(reconstructed, std::min(usage[i][l], basis[j][l]));
          error += std::abs(values[i][j] - reconstructed);
          sum += values[i][j];
          falsePositives += values[i][j] == 0 && reconstructed == 1;
          falseNegatives += values[i][j] == 1 && reconstructed == 0;
        }
      }
      const nlohmann::json& best = report["best"];
      EXPECT_EQ(best["error"], error);
      EXPECT_EQ(best["empty_error"], sum);
      EXPECT_DOUBLE_EQ(best["objective"].get<double>(), static_cast<double>(error) / (c.s - 1));
      EXPECT_DOUBLE_EQ(best["explained_fraction"].get<double>(), 1.0 - static_cast<double>(error) / static_cast<double>(sum));
      EXPECT_EQ(c.s == 2, best.contains("false_positives"));
      if (c.s == 2) {
        EXPECT_EQ(best["false_positives"], falsePositives);
        EXPECT_EQ(best["false_negatives"], falseNegatives);
      }
      EXPECT_NE(run.standardOutput.find("Done: best result=" + best["objective_printed"].get<std::string>()), std::string::npos);

      EXPECT_EQ(report["program"], BaseName(program.path));
      EXPECT_TRUE(std::regex_match(report["version"].get<std::string>(), std::regex(R"(\d+\.\d+\.\d+)")));
      EXPECT_EQ(report["seed"], 77);
      EXPECT_EQ(report["rounds"], 4);
      // The threads the rounds used: one in a serial build, the --threads count in packed's
      // parallel build; the level engine may use fewer on a problem this small.
      const int threads = report["threads"].get<int>();
      if (program.serial || program.packed) {
        EXPECT_EQ(threads, program.serial ? 1 : 2);
      } else {
        EXPECT_TRUE(threads >= 1 && threads <= 2) << threads;
      }
      EXPECT_EQ(report["kernel"].is_string(), program.packed);
      EXPECT_EQ(report["usage_file"], "usage.txt");
      ASSERT_EQ(report["round_results"].size(), 4u);
      double bestObjective = 1e300;
      for (size_t round = 0; round < 4; ++round) {
        const nlohmann::json& entry = report["round_results"][round];
        EXPECT_EQ(entry["round"], round);
        EXPECT_GE(entry["seconds"].get<double>(), 0.0);
        bestObjective = std::min(bestObjective, entry["objective"].get<double>());
        // Each round's line carries the objective of its record.
        std::ostringstream line;
        line << "Iteration " << round << ": " << entry["objective"].get<double>();
        EXPECT_NE(run.standardOutput.find(line.str()), std::string::npos) << line.str();
      }
      EXPECT_EQ(best["objective"].get<double>(), bestObjective);
    }
  }
}

TEST_F(UserControls, ReportWithoutSeedNamesTheSeedThatRepeatsTheRun) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const ProgramRun first = Run(program, {"-s", "data.txt", "-k", "4", "-D", "first.txt", "-b", "first-basis.txt", "--report", "-"});
    ASSERT_EQ(first.exitStatus, 0) << first.standardError;
    const nlohmann::json report = nlohmann::json::parse(first.standardError);  // "-": standard error holds the report only
    const std::string seed = std::to_string(report["seed"].get<uint64_t>());
    const ProgramRun again = Run(program, {"-s", "data.txt", "-k", "4", "-D", "again.txt", "-b", "again-basis.txt", "--seed", seed});
    EXPECT_EQ(again.standardOutput, first.standardOutput);
    EXPECT_EQ(Read("again.txt"), Read("first.txt"));
    EXPECT_EQ(Read("again-basis.txt"), Read("first-basis.txt"));
  }
}

TEST_F(UserControls, ProgressLineGoesToStandardErrorOnly) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const std::vector<std::string> arguments = {"-s", "data.txt", "-k", "3", "-D", "usage.txt", "-b", "basis.txt", "--seed", "9"};
    std::vector<std::string> withProgress = arguments, withoutProgress = arguments;
    withProgress.push_back("--progress");
    withoutProgress.push_back("--no-progress");
    const ProgramRun quiet = Run(program, withoutProgress);
    const std::string usage = Read("usage.txt"), basis = Read("basis.txt");
    const ProgramRun shown = Run(program, withProgress);
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(quiet.standardError, "");
    EXPECT_EQ(shown.standardOutput, quiet.standardOutput);
    EXPECT_EQ(Read("usage.txt"), usage);
    EXPECT_EQ(Read("basis.txt"), basis);
    // Redrawn in place, erased at the end, and nothing else on standard error. Rounds may run at
    // the same time, so which round a notice shows depends on the threads' timing.
    EXPECT_TRUE(std::regex_search(shown.standardError, std::regex("\r\033\\[Kround [0-9]+ of 20: pass [0-9]+, error [0-9]+")))
        << shown.standardError;
    EXPECT_TRUE(shown.standardError.ends_with("\r\033[K")) << shown.standardError;
    EXPECT_EQ(shown.standardError.find('\n'), std::string::npos);
    // Standard error is no terminal here, so without an option there is no line.
    EXPECT_EQ(Run(program, arguments).standardError, "");
  }
}

TEST_F(UserControls, VersionNamesTheProgramAndTheProjectVersion) {
  for (const Program& program : kPrograms) {
    for (const char* option : {"--version", "-V"}) {
      const ProgramRun run = Run(program, {option, "-s", "never-read.txt"});
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.standardError, "");
      EXPECT_TRUE(std::regex_match(run.standardOutput, std::regex(BaseName(program.path) + R"( \d+\.\d+\.\d+\n)"))) << run.standardOutput;
    }
    const ProgramRun help = Run(program, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* option : {"--data", "--factors", "--usage", "--basis", "--rounds", "--threads", "--time-limit", "--seed", "--report",
                               "--progress", "--no-progress", "--version", "--help"}) {
      EXPECT_NE(help.standardOutput.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.standardOutput.find("--binary-usage") != std::string::npos, program.packed);
  }
}

// Every invalid value: exit 2 and exactly one line naming the option, before any work (no
// round line, no file, not even the data file is read).
TEST_F(UserControls, InvalidValuesAreOneLineAndExitTwoBeforeAnyWork) {
  const struct {
    std::vector<std::string> option;
    const char* message;
  } cases[] = {
      {{"--rounds", "0"}, "invalid --rounds '0': expected a whole number of rounds from 1 to 1000000"},
      {{"--rounds", "-3"}, "invalid --rounds '-3': expected a whole number of rounds from 1 to 1000000"},
      {{"--rounds", "1000001"}, "invalid --rounds '1000001': expected a whole number of rounds from 1 to 1000000"},
      {{"--rounds", "3x"}, "invalid --rounds '3x': expected a whole number of rounds from 1 to 1000000"},
      {{"--rounds="}, "invalid --rounds '': expected a whole number of rounds from 1 to 1000000"},
      {{"--threads", "0"}, "invalid --threads '0': expected a whole number of threads from 1 to 1024"},
      {{"--threads", "1025"}, "invalid --threads '1025': expected a whole number of threads from 1 to 1024"},
      {{"--threads", "two"}, "invalid --threads 'two': expected a whole number of threads from 1 to 1024"},
      {{"--seed", "-1"}, "invalid --seed '-1': expected a whole number from 0 to 4294967295"},
      {{"--seed", "4294967296"}, "invalid --seed '4294967296': expected a whole number from 0 to 4294967295"},
      {{"--seed", " 5"}, "invalid --seed ' 5': expected a whole number from 0 to 4294967295"},
      {{"--time-limit", "-1"}, "invalid --time-limit '-1': expected a number of seconds from 0 to 1000000000"},
      {{"--time-limit", "1e3"}, "invalid --time-limit '1e3': expected a number of seconds from 0 to 1000000000"},
      {{"--time-limit", "inf"}, "invalid --time-limit 'inf': expected a number of seconds from 0 to 1000000000"},
      {{"--time-limit", "1.2.3"}, "invalid --time-limit '1.2.3': expected a number of seconds from 0 to 1000000000"},
      {{"--time-limit", "2000000000"}, "invalid --time-limit '2000000000': expected a number of seconds from 0 to 1000000000"},
      {{"--report", ""}, "invalid --report '': expected a file name, or - for standard error"},
  };
  for (const Program& program : kPrograms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program.path) + " " + c.option[0] + " " + (c.option.size() > 1 ? c.option[1] : ""));
      TemporaryDirectory work;
      std::vector<std::string> arguments = {"-s", "no-such-data.txt", "-k", "1", "-D", "usage.txt", "-b", "basis.txt"};
      arguments.insert(arguments.end(), c.option.begin(), c.option.end());
      const ProgramRun run = RunProgram(program.path, arguments, {.workingDirectory = work.path});
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_EQ(run.standardOutput, "");
      EXPECT_EQ(run.standardError, BaseName(program.path) + ": " + c.message + "\n");
      EXPECT_EQ(work.List(), "");
    }
  }
}

TEST_F(UserControls, UnwritableReportIsRefusedBeforeTheRounds) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const ProgramRun run = Run(program, {"-s", "data.txt", "-k", "2", "-D", "usage.txt", "-b", "basis.txt", "--report", "no-dir/r.json"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    EXPECT_NE(run.standardError.find("no-dir/r.json"), std::string::npos) << run.standardError;
    EXPECT_EQ(directory.List(), "data.txt ");
  }
}

}  // namespace
