/**
 * @file SearchOptionsEndToEndTest.cpp
 * @brief --thorough and --sweep through both programs: invalid values refused with one line and
 *        status 2 before any work, exact planted fits in both builds, sweep lines and files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/PlantedPair.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Builds the input format of the programs: a header line with rows, columns and s, then one line
// per row. The rows {1, 0} and {0, 1} with s = 2 give "2 2 2", "1 0 " and "0 1 ". The column count
// comes from the first row, so data must not be empty.
std::string DataFileText(const PlantedRows& data, int32_t s) {
  std::ostringstream text;
  text << data.size() << " " << data[0].size() << " " << s << "\n";
  for (const auto& row : data) {
    for (int32_t value : row) text << value << " ";
    text << "\n";
  }
  return text.str();
}

/// The values of a result file after its header, as rows of numValues.
PlantedRows ReadResultRows(const std::string& contents) {
  std::istringstream in(contents);
  int32_t numLines = 0, numValues = 0, s = 0;
  in >> numLines >> numValues >> s;
  PlantedRows rows(numLines, std::vector<int32_t>(numValues));
  for (auto& row : rows) {
    for (int32_t& value : row) in >> value;
  }
  return rows;
}

// Turns a basis file's rows, one per data column, into one row per factor. The width is passed in
// because it cannot be read from an empty table; each row must hold at least numCols values. With
// numCols = 0 the result has no rows, which is what the k = 0 step needs.
PlantedRows Transposed(const PlantedRows& rows, size_t numCols) {
  PlantedRows result(numCols, std::vector<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < numCols; ++c) result[c][r] = rows[r][c];
  }
  return result;
}

// The parameter is the path of the program under test, so each test body runs once per build.
// googletest constructs a new fixture for each test, which gives every one its own directory.
class SearchOptions : public testing::TestWithParam<const char*> {
 protected:
  ProgramRun Run(const std::vector<std::string>& arguments, const std::string& threads = "") {
    // The program's path is also its first argument, as argv[0] conventionally is.
    std::vector<std::string> all{GetParam()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The thread count is set in the test process's own environment and removed after the run, so
    // that it does not carry over to a later call that gives none.
    if (!threads.empty()) setenv("OMP_NUM_THREADS", threads.c_str(), 1);
    ProgramRun run = RunProgram(GetParam(), all, {.workingDirectory = directory.path});
    if (!threads.empty()) unsetenv("OMP_NUM_THREADS");
    return run;
  }
  TemporaryDirectory directory;
};

TEST_P(SearchOptions, InvalidSweepValuesAreRefusedBeforeAnyWork) {
  // Three rows put the range 1:4 just one past the largest allowed factor count.
  directory.Write("data.txt", "3 2 2\n1 0\n0 1\n1 1\n");
  // Existing content in the destination shows whether a refused run touched it.
  directory.Write("usage.txt", "old");
  const struct {
    std::vector<std::string> arguments;
    const char* expectedPart;
  } cases[] = {
      {{"--sweep", "5:2"}, "the first factor count 5 is above the last 2"},
      {{"--sweep", "1:4"}, "above the number of rows n = 3 of data.txt"},
      {{"--sweep", "x"}, "expected A:B"},
      {{"--sweep", "1:x"}, "expected A:B"},
      {{"--sweep=-1:2"}, "expected A:B"},
      {{"--sweep", "1:2", "-k", "2"}, "exclude each other"},
      {{"--sweep"}, "requires an argument"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"-s", "data.txt", "-D", "usage.txt"};
    // The case's arguments go last, so a bare --sweep has nothing after it that could be taken as
    // its value.
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = Run(arguments);
    SCOPED_TRACE(run.standardError);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_NE(run.standardError.find(c.expectedPart), std::string::npos);
    // One line, unless getopt itself reported the problem and the usage hint followed it.
    const size_t numLines = std::count(run.standardError.begin(), run.standardError.end(), '\n');
    EXPECT_EQ(numLines, std::string(c.expectedPart) == "requires an argument" ? 2u : 1u);
    EXPECT_EQ(directory.List(), "data.txt usage.txt ");
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), "old");
  }
}

// A planted exact pair: with 72 of its 80 first rows a single thorough round fits it exactly, so
// 20 rounds with clock-seeded draws all miss with probability about 1e-20. Both builds and two
// thread counts; the files hold an exact pair.
TEST_P(SearchOptions, ThoroughFitsAPlantedPairExactly) {
  const PlantedPair pair = PlantPair(5, 80, 40, 2, 4, 0.0);
  directory.Write("data.txt", DataFileText(pair.data, 2));
  for (const char* threads : {"1", "3"}) {
    const ProgramRun run = Run({"-s", "data.txt", "-k", "4", "--thorough", "-D", "u.txt", "-b", "b.txt"}, threads);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput.rfind("Iteration 0: ", 0), 0u) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find(" (best so far)\n"), std::string::npos);
    const std::string finalLine = "\nDone: best result=0\n";
    // Without this check a shorter output would make the subtraction below wrap around, and substr
    // would throw instead of the test failing with a message.
    ASSERT_GT(run.standardOutput.size(), finalLine.size());
    EXPECT_EQ(run.standardOutput.substr(run.standardOutput.size() - finalLine.size()), finalLine);
    const PlantedRows usage = ReadResultRows(TemporaryDirectory::Read(directory.File("u.txt")));
    const PlantedRows basis = Transposed(ReadResultRows(TemporaryDirectory::Read(directory.File("b.txt"))), 4);
    EXPECT_EQ(PlainMaxMinError(pair.data, usage, basis), 0);
  }
}

TEST_P(SearchOptions, SweepPrintsOneLinePerFactorCountAndWritesEachStepsFiles) {
  const PlantedPair pair = PlantPair(9, 30, 12, 3, 3, 0.05);
  directory.Write("data.txt", DataFileText(pair.data, 3));
  const ProgramRun run = Run({"-s", "data.txt", "--sweep", "0:4", "-D", "u.txt", "-b", "basis"});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(directory.List(), "basis.k0 basis.k1 basis.k2 basis.k3 basis.k4 data.txt u.k0.txt u.k1.txt u.k2.txt u.k3.txt u.k4.txt ");
  std::istringstream lines(run.standardOutput);
  double previous = 1e300;
  // The sum of all data values is the error of a reconstruction that is zero everywhere. It serves
  // as the expected error at k = 0 and as the base of the explained fraction.
  int64_t sum = 0;
  for (const auto& row : pair.data) {
    for (int32_t value : row) sum += value;
  }
  for (int k = 0; k <= 4; ++k) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    int parsedK = -1;
    double objective = -1, explained = -1, seconds = -1;
    // sscanf returns the number of fields converted, so a line that breaks off or changes a label
    // gives less than 4.
    ASSERT_EQ(std::sscanf(line.c_str(), "k=%d objective=%lf explained=%lf seconds=%lf", &parsedK, &objective, &explained,
                          &seconds), 4)
        << line;
    EXPECT_EQ(parsedK, k);
    EXPECT_LE(objective, previous) << line;
    previous = objective;
    const PlantedRows usage = ReadResultRows(TemporaryDirectory::Read(directory.File("u.k" + std::to_string(k) + ".txt")));
    const PlantedRows basis =
        Transposed(ReadResultRows(TemporaryDirectory::Read(directory.File("basis.k" + std::to_string(k)))), k);
    // With no factors each cell is reconstructed as 0, so the error is the plain sum and
    // PlainMaxMinError is not needed. A sum of 200 with an error of 50 would mean an explained
    // fraction of 0.75.
    const int64_t error = k == 0 ? sum : PlainMaxMinError(pair.data, usage, basis);
    EXPECT_DOUBLE_EQ(objective, static_cast<double>(error) / 2) << line;
    EXPECT_NEAR(explained, 1.0 - static_cast<double>(error) / sum, 1e-6) << line;
  }
  // Nothing may remain after the fifth line.
  EXPECT_EQ(lines.rdbuf()->in_avail(), 0) << run.standardOutput;
}

/// The fields of each line of `text` split at commas (a trailing empty field kept).
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Each line starts with one empty field and each comma opens another, so "4,7,,": gives "4",
    // "7", "" and "". Quotes have no special meaning here.
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

// The table and the report's record of each step hold that step line's figures, the exact error
// of the step's files and, for s = 2, their false positives and negatives; the table's last line
// names a k of the sweep.
TEST_P(SearchOptions, SweepTableAndReportAgreeWithTheStepLinesAndFiles) {
  for (const int32_t s : {2, 3}) {
    SCOPED_TRACE("s=" + std::to_string(s));
    const PlantedPair pair = PlantPair(17, 40, 15, s, 3, 0.05);
    directory.Write("data.txt", DataFileText(pair.data, s));
    const ProgramRun run = Run({"-s", "data.txt", "--sweep", "0:4", "-D", "u.txt", "-b", "b.txt", "--sweep-table", "table.csv",
                                "--report", "report.json", "--rounds", "3"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(directory.File("report.json")));
    EXPECT_EQ(report["sweep_first"], 0);
    EXPECT_EQ(report["sweep_last"], 4);
    EXPECT_EQ(report["interrupted"], false);
    ASSERT_EQ(report["steps"].size(), 5u);
    const auto table = CsvRows(TemporaryDirectory::Read(directory.File("table.csv")));
    // One heading line, five steps for k = 0 to 4, and the closing suggestion.
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"k", "error", "objective", "explained", "false_positives", "false_negatives", "seconds"}));
    std::istringstream lines(run.standardOutput);
    for (int k = 0; k <= 4; ++k) {
      SCOPED_TRACE("k=" + std::to_string(k));
      const std::vector<std::string>& row = table[static_cast<size_t>(k) + 1];
      ASSERT_EQ(row.size(), 7u);
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      // The line is rebuilt from the table's own text, so both outputs must agree character for
      // character, the seconds included.
      EXPECT_EQ(line, "k=" + row[0] + " objective=" + row[2] + " explained=" + row[3] + " seconds=" + row[6]);
      const std::string suffix = ".k" + std::to_string(k) + ".txt";
      const PlantedRows usage = ReadResultRows(TemporaryDirectory::Read(directory.File("u" + suffix)));
      const PlantedRows basis = Transposed(ReadResultRows(TemporaryDirectory::Read(directory.File("b" + suffix))), k);
      int64_t falsePositives = 0, falseNegatives = 0, error = 0;
      for (size_t i = 0; i < pair.data.size(); ++i) {
        for (size_t j = 0; j < pair.data[i].size(); ++j) {
          int32_t value = 0;
          // A cell is the maximum over the factors of min(usage, basis): pairs (2, 1) and (1, 0)
          // give max(1, 0) = 1. At k = 0 the loop does not run and the cell stays 0.
          for (int l = 0; l < k; ++l) value = std::max(value, std::min(usage[i][l], basis[l][j]));
          error += std::abs(value - pair.data[i][j]);
          falsePositives += value > 0 && pair.data[i][j] == 0;
          falseNegatives += value == 0 && pair.data[i][j] > 0;
        }
      }
      EXPECT_EQ(row[1], std::to_string(error));
      // For s = 3 the two count columns are empty but still present, which is why the row has
      // seven fields for both values of s.
      EXPECT_EQ(row[4], s == 2 ? std::to_string(falsePositives) : "");
      EXPECT_EQ(row[5], s == 2 ? std::to_string(falseNegatives) : "");
      const nlohmann::json& record = report["steps"][static_cast<size_t>(k)];
      EXPECT_EQ(record["factors"], k);
      EXPECT_EQ(record["usage_file"], "u" + suffix);
      EXPECT_EQ(record["basis_file"], "b" + suffix);
      EXPECT_EQ(record["rows"], 40);
      EXPECT_EQ(record["levels"], s);
      // The 3 is the value given to --rounds above.
      EXPECT_EQ(record["round_results"].size(), k == 0 ? 3u : 0u) << "only the first step has rounds";
      EXPECT_EQ(record["best"]["error"], error);
      EXPECT_EQ(record["best"]["objective_printed"], row[2]);
      // The table holds a rounded fraction and the report a finer one, so they may differ by half
      // a unit in the sixth decimal.
      EXPECT_NEAR(record["best"]["explained_fraction"].get<double>(), std::stod(row[3]), 5e-7);
      if (s == 2) {
        EXPECT_EQ(record["best"]["false_positives"], falsePositives);
        EXPECT_EQ(record["best"]["false_negatives"], falseNegatives);
      }
    }
    const std::string last = table.back()[0];
    ASSERT_EQ(last.rfind("# suggested k=", 0), 0u) << last;
    // The prefix "# suggested k=" is 14 characters long, and stoi stops at the first character
    // after the number.
    const int suggested = std::stoi(last.substr(14));
    EXPECT_TRUE(suggested >= 0 && suggested <= 4) << last;
  }
}

// On planted tables with low noise the knee of the explained fraction is the planted k.
TEST_P(SearchOptions, SweepTableSuggestsThePlantedFactorCount) {
  for (const int32_t k : {3, 6, 10}) {
    SCOPED_TRACE("planted k=" + std::to_string(k));
    const PlantedPair pair = PlantPair(23 + k, 200, 60, 2, k, 0.01, 0.2);
    directory.Write("data.txt", DataFileText(pair.data, 2));
    // Sweeping to twice the planted count leaves as many steps above the expected knee as below
    // it; for k = 3 the range is 0:6.
    const ProgramRun run = Run({"-s", "data.txt", "--sweep", "0:" + std::to_string(2 * k), "--sweep-table", "table.csv", "--rounds", "4"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const std::string table = TemporaryDirectory::Read(directory.File("table.csv"));
    // The line break in front and the text after the number make this a whole-line match, so a
    // suggestion of 30 cannot pass for 3.
    EXPECT_NE(table.find("\n# suggested k=" + std::to_string(k) + " (knee of the explained fraction)\n"), std::string::npos) << table;
  }
}

// Both paths are macros that the build has to define. A further build of the program is covered by
// adding its path here.
INSTANTIATE_TEST_SUITE_P(BothBuilds, SearchOptions, testing::Values(PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH));

}  // namespace
