/**
 * @file HoldoutEndToEndTest.cpp
 * @brief --holdout through both builds of packed-factorizer: bad fractions refused with one line
 *        and status 2 before any work, the observed and held-out figures on standard output and in
 *        the report, per step of a sweep, the same output in both builds, and level-factorizer's
 *        refusal.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PlantedPair.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Runs the program with the test's own directory as working directory, so the plain file names in
// the arguments ("data.txt", "r.json") resolve there and a test can tell from the directory
// listing which files a run made.
ProgramRun RunIn(const TemporaryDirectory& directory, const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  return RunProgram(program, arguments, {.workingDirectory = directory.path});
}

// The parameter is the path of the program to run. GoogleTest builds a new fixture for each test
// and parameter, so every run of a test starts with an empty directory and cannot see the files of
// the other build.
class Holdout : public testing::TestWithParam<const char*> {
 protected:
  TemporaryDirectory directory;
};

TEST_P(Holdout, FractionsOutsideTheOpenUnitIntervalAreRefusedBeforeAnyWork) {
  // Three rows, two columns and two levels, so the data itself is valid and the fraction is the
  // one reason to refuse. The old usage file shows whether a refused run touched its output.
  directory.Write("data.txt", "3 2 2\n1 0\n0 1\n1 1\n");
  directory.Write("usage.txt", "old");
  // Both ends of the interval are excluded, however they are written. "1e-1" would be 0.1, inside
  // the interval, yet the exponent form is refused, as are trailing characters, the empty value
  // and nan.
  for (const char* fraction : {"0", "1", "1.0", "1.5", "-0.2", "0.2x", "1e-1", "", "nan"}) {
    SCOPED_TRACE(std::string("--holdout '") + fraction + "'");
    // Option and value travel in one argument, which keeps the empty and the negative value
    // attached to --holdout.
    const ProgramRun run = RunIn(directory, GetParam(),
                                 {"-s", "data.txt", "-k", "1", "-D", "usage.txt", std::string("--holdout=") + fraction});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_NE(run.standardError.find("invalid --holdout"), std::string::npos) << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    // The listing puts a space after each name, so one additional file of any name would change
    // this string.
    EXPECT_EQ(directory.List(), "data.txt usage.txt ");
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), "old");
  }
}

// 200 × 60 cells, 30 % held out: the Done line counts the observed cells, the next line and the
// report score the held-out ones, and observed + held out make the whole table.
TEST_P(Holdout, ObservedAndHeldOutCellsOnTheOutputAndInTheReport) {
  const PlantedPair pair = PlantPair(9, 200, 60, 2, 3, 0.03);
  directory.Write("data.txt", DataFileText(pair.data, 2));
  const ProgramRun run = RunIn(directory, GetParam(),
                               {"-s", "data.txt", "-k", "3", "--seed", "4", "--holdout", "0.3", "--report", "r.json"});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  // The leading newline in the pattern makes "Done" start a line with at least one line before it;
  // done + 1 then skips that newline.
  const size_t done = run.standardOutput.find("\nDone: best result=");
  ASSERT_NE(done, std::string::npos) << run.standardOutput;
  std::istringstream tail(run.standardOutput.substr(done + 1));
  std::string doneLine, heldOutLine, rest;
  std::getline(tail, doneLine);
  std::getline(tail, heldOutLine);
  // This read has to fail, which proves that the held-out line ends the output. If that line were
  // missing, heldOutLine would be empty and its prefix check below would fail.
  EXPECT_FALSE(std::getline(tail, rest)) << "a line after the held-out line: " << rest;

  const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(directory.File("r.json")));
  const int64_t observed = report["observed"]["cells"], heldOut = report["held_out"]["cells"];
  EXPECT_EQ(observed + heldOut, 200 * 60);
  // The share is compared with a tolerance, not an exact count: of 12,000 cells about 3,600 are
  // expected, and 3,360 to 3,840 pass.
  EXPECT_NEAR(static_cast<double>(heldOut) / (200 * 60), 0.3, 0.02);
  EXPECT_NE(doneLine.find(" (observed cells: " + std::to_string(observed) + ")"), std::string::npos) << doneLine;
  // rfind with position 0 can match only at the start, so a result of 0 means the line begins with
  // this text.
  EXPECT_EQ(heldOutLine.rfind("held-out cells=" + std::to_string(heldOut) + " mean absolute error=", 0), 0u) << heldOutLine;
  EXPECT_NE(heldOutLine.find(" accuracy="), std::string::npos);
  // The error the fit reports as its best leaves out the held-out cells.
  EXPECT_EQ(report["observed"]["error"], report["best"]["error"]);
  const double heldOutError = report["held_out"]["mean_absolute_error"];
  EXPECT_DOUBLE_EQ(heldOutError, static_cast<double>(report["held_out"]["error"]) / static_cast<double>(heldOut));
  // With two levels a wrong cell is off by exactly 1, so the mean absolute error is the share of
  // wrong cells: 360 wrong of 3,600 give 0.1 and an accuracy of 0.9.
  EXPECT_DOUBLE_EQ(static_cast<double>(report["held_out"]["accuracy"]), 1.0 - heldOutError);
}

// A sweep: every step's line counts the observed cells, and each step's held-out figure is on
// its held-out line, in its report record and in the sweep table's last column.
TEST_P(Holdout, EverySweepStepHasItsHeldOutFigures) {
  const PlantedPair pair = PlantPair(12, 120, 40, 3, 3, 0.03);
  directory.Write("data.txt", DataFileText(pair.data, 3));
  const ProgramRun run = RunIn(directory, GetParam(),
                               {"-s", "data.txt", "--sweep", "1:3", "--seed", "2", "--holdout", "0.2", "--report", "r.json",
                                "--sweep-table", "t.csv"});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(directory.File("r.json")));
  ASSERT_EQ(report["steps"].size(), 3u);
  std::istringstream lines(run.standardOutput), table(TemporaryDirectory::Read(directory.File("t.csv")));
  std::string line, row;
  // The heading has to be consumed here, so that each read in the loop yields the row of one step.
  std::getline(table, row);
  EXPECT_EQ(row, "k,error,objective,explained,false_positives,false_negatives,seconds,held_out_mean_absolute_error");
  // Report, output and table are walked in step: each report record takes two output lines and
  // then one table row. The reads must keep this order, and a missing line ends the test, since
  // later steps would be compared with the wrong text.
  for (const nlohmann::json& step : report["steps"]) {
    const std::string k = std::to_string(step["factors"].get<int>());
    SCOPED_TRACE("k=" + k);
    const int64_t observed = step["observed"]["cells"], heldOut = step["held_out"]["cells"];
    EXPECT_EQ(observed + heldOut, 120 * 40);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind("k=" + k + " objective=", 0), 0u) << line;
    EXPECT_NE(line.find(" (observed cells: " + std::to_string(observed) + ")"), std::string::npos) << line;
    ASSERT_TRUE(std::getline(lines, line));
    // A default stream prints six significant digits, the form used on the output line, while the
    // table has six fixed decimals: 0.05 is "0.05" there and ",0.050000" in the table.
    std::ostringstream heldOutText;
    heldOutText << step["held_out"]["mean_absolute_error"].get<double>();
    EXPECT_EQ(line.rfind("k=" + k + " held-out cells=" + std::to_string(heldOut) + " mean absolute error=" + heldOutText.str(), 0),
              0u)
        << line;
    // The step's best pair is scored over the cells its fit observed.
    EXPECT_EQ(step["best"]["observed_cells"], observed);
    EXPECT_EQ(step["best"]["error"], step["observed"]["error"]);
    ASSERT_TRUE(std::getline(table, row));
    char tableFigure[32];
    std::snprintf(tableFigure, sizeof tableFigure, ",%.6f", step["held_out"]["mean_absolute_error"].get<double>());
    EXPECT_EQ(row.rfind(k + ",", 0), 0u) << row;
    // The comma in tableFigure makes the whole last field count: without it "10.050000" would pass
    // for "0.050000".
    EXPECT_EQ(row.substr(row.size() - std::string(tableFigure).size()), tableFigure) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, Holdout, testing::Values(PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH));

// Both builds, the default rounds, the thorough rounds and the sweep: the same lines and files.
TEST(HoldoutBuilds, SerialAndParallelBuildsWriteTheSameOutput) {
  // One directory serves both builds and all modes, so each run overwrites the result files of the
  // run before.
  TemporaryDirectory directory;
  const PlantedPair pair = PlantPair(10, 90, 50, 3, 3, 0.05);
  directory.Write("data.txt", DataFileText(pair.data, 3));
  const std::vector<std::vector<std::string>> modes = {
      {"-k", "3", "-D", "u.txt", "-b", "b.txt"}, {"-k", "3", "--thorough", "-D", "u.txt"}, {"--sweep", "1:3"}};
  for (const auto& mode : modes) {
    std::vector<std::string> arguments{"-s", "data.txt", "--seed", "8", "--holdout", "0.25", "--threads", "3"};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    const ProgramRun parallel = RunIn(directory, PACKED_FACTORIZER_PATH, arguments);
    // Has to be read before the serial run, which writes the same u.txt. The sweep mode names no
    // usage file, so there is nothing to read.
    const std::string parallelUsage = mode[0] == "--sweep" ? "" : TemporaryDirectory::Read(directory.File("u.txt"));
    const ProgramRun serial = RunIn(directory, PACKED_FACTORIZER_SERIAL_PATH, arguments);
    SCOPED_TRACE(mode[0] + " " + mode[1]);
    ASSERT_EQ(parallel.exitStatus, 0) << parallel.standardError;
    ASSERT_EQ(serial.exitStatus, 0) << serial.standardError;
    std::string expected = parallel.standardOutput, actual = serial.standardOutput;
    // Elapsed times differ between runs, so everything after "seconds=" up to the line end is cut
    // from both texts: "seconds=1.23" becomes "seconds=". The label is 8 characters long and
    // stays, hence the next search starts one character past it.
    for (std::string* text : {&expected, &actual}) {
      for (size_t at = text->find("seconds="); at != std::string::npos; at = text->find("seconds=", at + 1)) {
        text->erase(at + 8, text->find('\n', at) - at - 8);
      }
    }
    EXPECT_EQ(actual, expected);
    // Equal texts alone would also pass if neither build reported held-out cells.
    EXPECT_NE(expected.find("held-out cells="), std::string::npos) << expected;
    if (mode[0] != "--sweep") {
      EXPECT_EQ(TemporaryDirectory::Read(directory.File("u.txt")), parallelUsage);
    }
  }
}

// The other options are ones the program is given elsewhere, so the message must name --holdout,
// and neither u.txt nor b.txt may appear.
TEST(HoldoutBuilds, LevelFactorizerRefusesTheOption) {
  TemporaryDirectory directory;
  directory.Write("data.txt", "3 2 2\n1 0\n0 1\n1 1\n");
  const ProgramRun run =
      RunIn(directory, LEVEL_FACTORIZER_PATH, {"-s", "data.txt", "-k", "1", "-D", "u.txt", "-b", "b.txt", "--holdout", "0.2"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_NE(run.standardError.find("unrecognized option '--holdout'"), std::string::npos) << run.standardError;
  EXPECT_EQ(directory.List(), "data.txt ");
}

}  // namespace
