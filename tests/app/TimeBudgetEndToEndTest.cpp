/**
 * @file TimeBudgetEndToEndTest.cpp
 * @brief --time-limit as a budget in every mode (default rounds of both engines, --thorough,
 *        --sweep, --basis-in): a run far longer than the limit ends within the tolerance, writes
 *        a pair whose printed objective is the error of the written files (a sweep: its last
 *        step, the one the limit cut included), and its last line says what was completed;
 *        --time-limit 0 ends every mode the same way, with nothing written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProgramRunner.h"
#include "tests/support/ResultFileText.h"
#include "tests/support/TemporaryDirectory.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TIME_BUDGET_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace {

using Rows = std::vector<std::vector<int>>;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TIME_BUDGET_TEST_UNDER_SANITIZER)
// Instrumented builds run the safe points several times slower apart, and so does their writing.
constexpr double kSlowdown = 5.0;
#else
constexpr double kSlowdown = 1.0;
#endif

/// n × m values 0..s-1: a dozen row patterns with one value in five redrawn, far from any exact fit.
Rows MakeData(int n, int m, int s, unsigned seed) {
  std::mt19937 generator(seed);
  Rows patterns(12, std::vector<int>(static_cast<size_t>(m)));
  for (auto& pattern : patterns)
    for (int& value : pattern) value = static_cast<int>(generator() % s);
  Rows data(static_cast<size_t>(n));
  for (auto& row : data) {
    row = patterns[generator() % patterns.size()];
    for (int& value : row)
      if (generator() % 5 == 0) value = static_cast<int>(generator() % s);
  }
  return data;
}

/// Σ |D − U∘B| of the written files (usage n × k, basis transposed m × k), in plain integers.
int64_t ErrorOfFiles(const Rows& data, const Rows& usage, const Rows& basisTransposed) {
  int64_t error = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    for (size_t j = 0; j < data[i].size(); ++j) {
      int reconstructed = 0;
      for (size_t l = 0; l < usage[i].size(); ++l) reconstructed = std::max(reconstructed, std::min(usage[i][l], basisTransposed[j][l]));
      error += std::abs(data[i][j] - reconstructed);
    }
  }
  return error;
}

/// The objective as the programs print it (general notation, six significant digits).
std::string Printed(double objective) {
  std::ostringstream text;
  text << objective;
  return text.str();
}

struct Mode {
  const char* what;
  const char* program;
  std::vector<std::string> arguments;  ///< besides -s, -D, -b and --time-limit
  bool sweep;
  bool report;                         ///< --report is asked for
  bool manyRows = false;               ///< on the data repeated kCopies times, with a limit of 4 s
};

const int kN = 800, kM = 120, kS = 3;
/// Copies of the data in the many-rows file: 60000 rows, whose passes and sweeps take about a second.
const int kCopies = 75;

Rows Repeated(const Rows& rows, int copies) {
  Rows repeated;
  for (int copy = 0; copy < copies; ++copy) repeated.insert(repeated.end(), rows.begin(), rows.end());
  return repeated;
}

const Mode kModes[] = {
    {"default rounds", PACKED_FACTORIZER_PATH, {"-k", "8", "--rounds", "100000", "--threads", "2"}, false, true},
    {"default rounds, serial", PACKED_FACTORIZER_SERIAL_PATH, {"-k", "8", "--rounds", "100000"}, false, true},
    {"thorough rounds", PACKED_FACTORIZER_PATH, {"-k", "8", "--thorough", "--rounds", "100000", "--threads", "2"}, false, true},
    // About 7 s on a quiet machine (k = 40 took 2 s, the limit itself, once sweeps skipped columns).
    {"one thorough round", PACKED_FACTORIZER_SERIAL_PATH, {"-k", "60", "--thorough", "--rounds", "1"}, false, true},
    // Many rows: each local-search sweep takes long, so the search must stop inside one.
    // No report: scoring 60000 rows for it takes a second after the run, on one thread.
    {"one thorough round, many rows", PACKED_FACTORIZER_SERIAL_PATH, {"-k", "40", "--thorough", "--rounds", "1"}, false, false, true},
    {"sweep, cut in its first step", PACKED_FACTORIZER_PATH, {"--sweep", "2:60", "--rounds", "100000", "--threads", "2"}, true, false},
    {"sweep, cut in a later step", PACKED_FACTORIZER_SERIAL_PATH, {"--sweep", "1:60", "--rounds", "1"}, true, false},
    {"level rounds", LEVEL_FACTORIZER_PATH, {"-k", "8", "--rounds", "100000", "--threads", "2"}, false, true},
    {"level rounds, serial", LEVEL_FACTORIZER_SERIAL_PATH, {"-k", "8", "--rounds", "100000"}, false, true},
};

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class TimeBudget : public testing::Test {
 protected:
  void SetUp() override {
    data = MakeData(kN, kM, kS, 7);
    directory.Write("data.txt", FormatDataFile(data, kS));
  }
  Rows data;
  TemporaryDirectory directory;
};

TEST_F(TimeBudget, EveryModeStopsWithinTheToleranceAndWritesAConsistentPair) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.what);
    // Instrumented builds may not finish the many rows' first pass within the limit.
    if (mode.manyRows && kSlowdown > 1.0) continue;
    const double limit = mode.manyRows ? 4.0 : 2.0;
    const std::string limitText = mode.manyRows ? "4" : "2";
    // Writing 60000 rows of usage after the limit takes a tenth of a second more on a busy
    // machine; a search that stopped only between sweeps would still overrun by a second.
    const double tolerance = std::max(0.05 * limit, 0.2) * kSlowdown + (mode.manyRows ? 0.5 : 0.0);
    const Rows modeData = mode.manyRows ? Repeated(data, kCopies) : data;
    TemporaryDirectory work;
    work.Write("data.txt", FormatDataFile(modeData, kS));
    std::vector<std::string> arguments = {"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--seed", "3",
                                          "--time-limit", limitText};
    arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
    if (mode.report) arguments.insert(arguments.end(), {"--report", "report.json"});
    const auto timedRun = [&](double* seconds) {
      const auto start = std::chrono::steady_clock::now();
      ProgramRun timed = RunProgram(mode.program, arguments, {.workingDirectory = work.path});
      *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return timed;
    };
    // A machine shared with other work can hold a process back for a tenth of a second: a run
    // past the tolerance is repeated once, and the second one must keep it.
    double seconds = 0.0;
    ProgramRun run = timedRun(&seconds);
    const double firstSeconds = seconds;
    if (seconds > limit + tolerance) run = timedRun(&seconds);
    EXPECT_LE(seconds, limit + tolerance) << "first attempt: " << firstSeconds << " s";
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const std::string prefix = BaseName(mode.program) + ": time limit of " + limitText + " seconds reached: ";
    ASSERT_EQ(run.standardError.rfind(prefix, 0), 0u) << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;

    if (mode.sweep) {
      // The last step line is the pair of the last files written; the line names it.
      std::smatch step;
      const std::regex stepLine("k=([0-9]+) objective=([^ ]+) explained=");
      std::string lastK, lastObjective;
      int numSteps = 0;
      for (auto it = std::sregex_iterator(run.standardOutput.begin(), run.standardOutput.end(), stepLine);
           it != std::sregex_iterator(); ++it, ++numSteps) {
        lastK = (*it)[1];
        lastObjective = (*it)[2];
      }
      ASSERT_GE(numSteps, 1) << run.standardOutput;
      const Rows usage = ParseResultRows(TemporaryDirectory::Read(work.File("usage.k" + lastK + ".txt")));
      const Rows basis = ParseResultRows(TemporaryDirectory::Read(work.File("basis.k" + lastK + ".txt")));
      EXPECT_EQ(Printed(static_cast<double>(ErrorOfFiles(data, usage, basis)) / (kS - 1)), lastObjective);
      // The last step shown is the one the limit cut, written with its best pair so far (or,
      // when the limit fell between two steps, the last one completed); no later step is written.
      const std::string first = mode.arguments[1].substr(0, mode.arguments[1].find(':'));
      const int lastCompleted = std::stoi(lastK) - 1;
      const std::string completed = lastCompleted < std::stoi(first)
                                        ? "no k of " + first + "..60 completed"
                                        : "k=" + first + ".." + std::to_string(lastCompleted) + " of " + first + "..60 completed";
      const std::string allCompleted = "k=" + first + ".." + lastK + " of " + first + "..60 completed";
      const std::string cut = ", k=" + lastK + " cut short, its best pair so far written";
      EXPECT_TRUE(run.standardError == prefix + allCompleted + "\n" || run.standardError == prefix + completed + cut + "\n")
          << run.standardError;
      EXPECT_FALSE(std::filesystem::exists(work.File("usage.k" + std::to_string(std::stoi(lastK) + 1) + ".txt")));
      continue;
    }

    // The "Done:" line names the written pair's objective; the report marks the cut round.
    const std::smatch done = [&] {
      std::smatch match;
      std::regex_search(run.standardOutput, match, std::regex("Done: best result=([^\n]+)"));
      return match;
    }();
    ASSERT_FALSE(done.empty()) << run.standardOutput;
    const Rows usage = ParseResultRows(TemporaryDirectory::Read(work.File("usage.txt")));
    const Rows basis = ParseResultRows(TemporaryDirectory::Read(work.File("basis.txt")));
    ASSERT_EQ(usage.size(), modeData.size());
    ASSERT_EQ(basis.size(), static_cast<size_t>(kM));
    EXPECT_EQ(Printed(static_cast<double>(ErrorOfFiles(modeData, usage, basis)) / (kS - 1)), done[1].str());
    const int numRounds = std::stoi(mode.arguments[std::find(mode.arguments.begin(), mode.arguments.end(), "--rounds") -
                                                   mode.arguments.begin() + 1]);
    int numFinished = 0;
    if (mode.report) {
      const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(work.File("report.json")));
      EXPECT_EQ(report["interrupted"], false);
      for (const auto& round : report["round_results"]) numFinished += round["finished"].get<bool>() ? 1 : 0;
      const size_t numStarted = report["round_results"].size();
      ASSERT_GE(numStarted, 1u);
      // Rounds that ran at the same time may all have been cut; none of them counts as completed.
      EXPECT_LE(numFinished, static_cast<int>(numStarted));
    }
    EXPECT_LT(numFinished, numRounds);
    EXPECT_EQ(run.standardError, prefix + std::to_string(numFinished) + " of " + std::to_string(numRounds) +
                                     " rounds completed, best result=" + done[1].str() + " written\n");
  }
}

// A single thorough round far longer than the limit: cut at a safe point and reported as not
// finished (it used to run to its end and be reported finished).
TEST_F(TimeBudget, ACutThoroughRoundIsReportedUnfinished) {
  const ProgramRun run = RunProgram(PACKED_FACTORIZER_SERIAL_PATH,
                                    {"-s", "data.txt", "-k", "40", "--thorough", "--rounds", "1", "--seed", "3",
                                     "--time-limit", "0.5", "-D", "usage.txt", "--report", "report.json"},
                                    {.workingDirectory = directory.path});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(directory.File("report.json")));
  ASSERT_EQ(report["round_results"].size(), 1u);
  EXPECT_EQ(report["round_results"][0]["finished"], false);
  EXPECT_EQ(run.standardError,
            "packed-factorizer-serial: time limit of 0.5 seconds reached: 0 of 1 rounds completed, best result=" +
                Printed(report["best"]["objective"].get<double>()) + " written\n");
}

// --basis-in on a file whose fit outlasts the limit: the fit stops within the tolerance, the
// fit's pair was not complete, so nothing is written and the run fails with one line.
TEST_F(TimeBudget, AFixedBasisFitStopsInsideTheFit) {
  const double limit = 0.25;
  const double tolerance = std::max(0.05 * limit, 0.2) * kSlowdown;
  // A basis file of 300 factors with random values (m rows of k values, the transposed form):
  // the fit of the many rows against it takes about 0.7 s on two threads here and 1.3 s on one,
  // a few times the limit even on a faster machine; the read takes about 0.15 s.
  const int numFactors = 300;
  std::mt19937 generator(5);
  std::string basisFile = std::to_string(kM) + "\n" + std::to_string(numFactors) + "\n" + std::to_string(kS) + "\n";
  for (int j = 0; j < kM; ++j) {
    for (int l = 0; l < numFactors; ++l) basisFile += std::to_string(generator() % kS) + (l + 1 < numFactors ? " " : "\n");
  }
  directory.Write("basis.txt", basisFile);
  directory.Write("many.txt", FormatDataFile(Repeated(data, kCopies), kS));
  for (const char* program : {PACKED_FACTORIZER_SERIAL_PATH, PACKED_FACTORIZER_PATH}) {
    for (const bool thorough : {false, true}) {
      SCOPED_TRACE(std::string(program) + (thorough ? " --thorough" : ""));
      std::vector<std::string> arguments = {"-s", "many.txt", "--basis-in", "basis.txt", "-D", "usage.txt", "--threads", "2",
                                            "--time-limit", "0.25"};
      if (thorough) arguments.push_back("--thorough");
      const auto start = std::chrono::steady_clock::now();
      ProgramRun run = RunProgram(program, arguments, {.workingDirectory = directory.path});
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds > limit + tolerance) {  // a busy machine: once more, as above
        const auto again = std::chrono::steady_clock::now();
        run = RunProgram(program, arguments, {.workingDirectory = directory.path});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
      }
      EXPECT_LE(seconds, limit + tolerance);
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.standardOutput, "");
      EXPECT_EQ(run.standardError, BaseName(program) + ": no round finished within the time limit of 0.25 seconds; no result file written\n");
      EXPECT_FALSE(std::filesystem::exists(directory.File("usage.txt")));
    }
  }
}

// --time-limit 0: no round and no step starts; every mode fails with the same line and writes
// nothing (a sweep's prepared per-step files are removed too).
TEST_F(TimeBudget, ZeroLimitEndsEveryModeAlike) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.what);
    if (mode.manyRows) continue;  // the same run as "one thorough round" here
    TemporaryDirectory work;
    work.Write("data.txt", FormatDataFile(data, kS));
    work.Write("usage.txt", "previous usage\n");
    std::vector<std::string> arguments = {"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--time-limit", "0"};
    arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
    const ProgramRun run = RunProgram(mode.program, arguments, {.workingDirectory = work.path});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
    const std::string what = mode.sweep ? "step" : "round";
    EXPECT_EQ(run.standardError, BaseName(mode.program) + ": no " + what +
                                     " finished within the time limit of 0 seconds; no result file written\n");
    EXPECT_EQ(work.List(), "data.txt usage.txt ");
    EXPECT_EQ(TemporaryDirectory::Read(work.File("usage.txt")), "previous usage\n");
  }
}

}  // namespace
