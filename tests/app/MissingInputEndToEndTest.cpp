/**
 * @file MissingInputEndToEndTest.cpp
 * @brief --missing TOKEN (text, CSV, TSV) and --unlisted missing|zero (MatrixMarket) through both
 *        builds of packed-factorizer: the fit observes exactly the cells the file gives, its error
 *        is the one recomputed over those cells from the written U and B (and the report's best
 *        pair has factorization-score's figures over them), bad values and wrong
 *        file forms are refused with one line and status 2, and the option given with no cell
 *        missing changes nothing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using Matrix = std::vector<std::vector<int>>;  // -1: a missing cell

// The argument list is taken by value, so putting the program in front of it leaves the caller's
// vector unchanged. The directory becomes the working directory of the run, which is why the tests
// can pass bare names such as d.csv and u.txt.
ProgramRun RunIn(const TemporaryDirectory& directory, const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  return RunProgram(program, arguments, {.workingDirectory = directory.path});
}

/// The rows of a result file: "rows k s" then rows lines of k values.
Matrix ReadResult(const std::string& text) {
  std::istringstream in(text);
  // The zeros matter for empty text: no extraction succeeds, rows stays 0 and the result is an
  // empty matrix, which the callers' size checks then reject.
  int rows = 0, k = 0, s = 0;
  in >> rows >> k >> s;
  Matrix result(static_cast<size_t>(rows), std::vector<int>(static_cast<size_t>(k)));
  for (auto& row : result) {
    // A file that ends early leaves the remaining values at 0 instead of failing here.
    for (int& value : row) in >> value;
  }
  return result;
}

struct FitCase {
  const char* name;
  const char* fileName;
  const char* contents;
  std::vector<std::string> options;
  Matrix data;  // the table the file stands for
};

// One missing cell in each of the first four rows, so 16 of the 20 cells are observed. The top
// value 2 fits the 3 levels that the text form declares in its header.
const Matrix kTable = {{2, -1, 1, 0}, {1, 1, -1, 2}, {0, 2, 2, -1}, {-1, 1, 0, 2}, {2, 2, 1, 1}};

// The first three cases spell kTable in different formats. The mtx case lists 11 entries, none of
// them 0, so its table has 9 missing cells, among them cells that kTable gives as 0.
const std::vector<FitCase>& FitCases() {
  static const std::vector<FitCase> cases = {
      {"csv NA", "d.csv", "2,NA,1,0\n1,1,NA,2\n0,2,2,NA\nNA,1,0,2\n2,2,1,1\n", {"--missing", "NA"}, kTable},
      {"tsv empty", "d.tsv", "2\t\t1\t0\n1\t1\t\t2\n0\t2\t2\t\n\t1\t0\t2\n2\t2\t1\t1\n", {"--missing", ""}, kTable},
      {"text ?", "d.txt", "5 4 3\n2 ? 1 0\n1 1 ? 2\n0 2 2 ?\n? 1 0 2\n2 2 1 1\n", {"--missing", "?"}, kTable},
      {"mtx unlisted", "d.mtx",
       "%%MatrixMarket matrix coordinate integer general\n5 4 11\n1 1 2\n1 3 1\n2 1 1\n2 4 2\n3 2 2\n3 3 2\n4 2 1\n"
       "4 4 2\n5 1 2\n5 2 2\n5 3 1\n",
       {"--unlisted", "missing"},
       {{2, -1, 1, -1}, {1, -1, -1, 2}, {-1, 2, 2, -1}, {-1, 1, -1, 2}, {2, 2, 1, -1}}},
  };
  return cases;
}

// The parameter is the path of the program under test, read with GetParam().
class MissingInput : public testing::TestWithParam<const char*> {
 protected:
  // Made anew for each test, but shared by all the cases that one test loops over, so these reuse
  // the same output names.
  TemporaryDirectory directory;
};

// Each case is fitted, its error recomputed from the written factors, and the same factors are
// then scored by the second program. A failed ASSERT ends the whole test, so later cases do not
// run after it.
TEST_P(MissingInput, TheFitObservesTheGivenCellsAndItsErrorIsTheirs) {
  for (const FitCase& fit : FitCases()) {
    SCOPED_TRACE(fit.name);
    directory.Write(fit.fileName, fit.contents);
    std::vector<std::string> arguments = {"-s", fit.fileName, "-k", "2", "--seed", "3", "--no-progress",
                                          "-D", "u.txt",      "-b", "b.txt", "--report", "r.json"};
    arguments.insert(arguments.end(), fit.options.begin(), fit.options.end());
    const ProgramRun run = RunIn(directory, GetParam(), arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    int64_t observed = 0;
    for (const auto& row : fit.data) observed += std::count_if(row.begin(), row.end(), [](int v) { return v >= 0; });
    EXPECT_NE(run.standardOutput.find("Done: best result="), std::string::npos);
    // The text on both sides of the number pins it completely: a count of 116 would not pass for
    // 16.
    EXPECT_NE(run.standardOutput.find(" (observed cells: " + std::to_string(observed) + ")"), std::string::npos)
        << run.standardOutput;
    const Matrix usage = ReadResult(TemporaryDirectory::Read(directory.File("u.txt")));
    const Matrix basis = ReadResult(TemporaryDirectory::Read(directory.File("b.txt")));
    ASSERT_EQ(usage.size(), fit.data.size());
    // The basis has one row per data column. Both sizes must be established here, because the
    // loops below take their bounds from the factors and index the data with them.
    ASSERT_EQ(basis.size(), fit.data[0].size());
    int64_t error = 0;
    for (size_t i = 0; i < usage.size(); ++i) {
      for (size_t j = 0; j < basis.size(); ++j) {
        // Without this skip a missing cell, held as -1, would add its reconstruction plus 1 to the
        // error.
        if (fit.data[i][j] < 0) continue;
        int reconstructed = 0;
        // The product is max-min: the largest over l of the smaller of the two factor values. For
        // a usage row (2, 1) and a basis row (1, 2) both minima are 1, so the cell becomes 1, and
        // a data value of 2 adds 1 to the error.
        for (size_t l = 0; l < usage[i].size(); ++l) reconstructed = std::max(reconstructed, std::min(usage[i][l], basis[j][l]));
        error += std::abs(reconstructed - fit.data[i][j]);
      }
    }
    const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(directory.File("r.json")));
    EXPECT_EQ(report["observed"]["cells"], observed);
    EXPECT_EQ(report["observed"]["error"], error);
    EXPECT_EQ(report["best"]["error"], error);
    // The report's best pair has every figure of factorization-score over the same cells.
    std::vector<std::string> scoreArguments = {"-s", fit.fileName, "-D", "u.txt", "-b", "b.txt", "--report", "s.json"};
    // The scorer needs the same option to leave out the same cells.
    scoreArguments.insert(scoreArguments.end(), fit.options.begin(), fit.options.end());
    const ProgramRun score = RunProgram(FACTORIZATION_SCORE_PATH, scoreArguments, {.workingDirectory = directory.path});
    ASSERT_EQ(score.exitStatus, 0) << score.standardError;
    nlohmann::json scored = nlohmann::json::parse(TemporaryDirectory::Read(directory.File("s.json")));
    EXPECT_EQ(scored["observed_cells"], observed);
    // These keys have no counterpart in the report's best pair. Everything that remains,
    // observed_cells included, must appear there too.
    for (const char* key : {"program", "version", "data_file", "usage_file", "basis_file", "rows", "columns", "factors", "levels"}) {
      scored.erase(key);
    }
    nlohmann::json best = report["best"];
    best.erase("round");
    // Objects keep their keys sorted, so member order cannot cause a difference. Comparing the
    // dumped text also tells 1 from 1.0, which comparing the values would not.
    EXPECT_EQ(best.dump(), scored.dump());
  }
}

// The second row ends in a tab, so its last field is empty and still counts as a cell: 9 cells
// less 2 missing give 7.
TEST_P(MissingInput, EmptyTsvFieldsAreMissingWithAnEmptyToken) {
  directory.Write("d.tsv", "2\t\t1\n1\t1\t\n0\t2\t2\n");
  const ProgramRun run = RunIn(directory, GetParam(), {"-s", "d.tsv", "-k", "1", "--no-progress", "--missing", ""});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_NE(run.standardOutput.find(" (observed cells: 7)"), std::string::npos) << run.standardOutput;
}

struct Refusal {
  const char* fileName;
  const char* contents;
  std::vector<std::string> options;
  const char* messagePart;
  // With 2 the test also requires that exact status, empty standard output and a single error
  // line; with another value it requires only a non-zero status.
  int exitStatus;
};

TEST_P(MissingInput, BadValuesAndWrongFormsAreRefusedWithOneLineAndNothingWritten) {
  const char* mtx = "%%MatrixMarket matrix coordinate integer general\n2 2 1\n1 1 1\n";
  const std::vector<Refusal> refusals = {
      {"d.txt", "2 2 2\n1 0\n0 1\n", {"--missing", "0"}, "invalid --missing '0'", 2},
      {"d.csv", "1,0\n0,1\n", {"--missing", "17"}, "invalid --missing '17'", 2},
      {"d.mtx", mtx, {"--missing", "NA"}, "--missing does not apply to the mtx data file 'd.mtx'", 2},
      {"d.txt", "2 2 2\n1 0\n0 1\n", {"--unlisted", "missing"}, "--unlisted applies only to mtx data files", 2},
      {"d.csv", "1,0\n0,1\n", {"--unlisted", "zero"}, "--unlisted applies only to mtx data files", 2},
      {"d.mtx", mtx, {"--unlisted", "none"}, "invalid --unlisted 'none'", 2},
      {"d.csv", "1,NA\n0,1\n", {}, "expected an integer", 1},  // without the option NA stays an error
      {"d.csv", "1,?\n0,1\n", {"--missing", "NA"}, "expected an integer", 1},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(std::string(refusal.fileName) + " " + refusal.messagePart);
    // A fresh directory per refusal, so the listing below shows what this run alone left behind.
    TemporaryDirectory here;
    here.Write(refusal.fileName, refusal.contents);
    std::vector<std::string> arguments = {"-s", refusal.fileName, "-k", "1", "-D", "u.txt", "-b", "b.txt"};
    arguments.insert(arguments.end(), refusal.options.begin(), refusal.options.end());
    const ProgramRun run = RunIn(here, GetParam(), arguments);
    EXPECT_NE(run.exitStatus, 0);
    if (refusal.exitStatus == 2) {
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_EQ(run.standardOutput, "");
      EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    }
    EXPECT_NE(run.standardError.find(refusal.messagePart), std::string::npos) << run.standardError;
    // Only the input may remain, so neither u.txt nor b.txt was created. The listing puts a space
    // after the name.
    EXPECT_EQ(here.List(), std::string(refusal.fileName) + " ");
  }
}

TEST_P(MissingInput, TheOptionWithNoCellMissingChangesNothing) {
  struct Same {
    const char* fileName;
    const char* contents;
    std::vector<std::string> options;
  };
  const std::vector<Same> cases = {
      {"d.txt", "4 3 3\n2 0 1\n1 1 2\n0 2 2\n2 1 0\n", {"--missing", "?"}},
      {"d.csv", "2,0,1\n1,1,2\n0,2,2\n2,1,0\n", {"--missing", "NA"}},
      {"d.csv", "2,0,1\n1,1,2\n0,2,2\n2,1,0\n", {"--missing", ""}},
      {"d.tsv", "2\t0\t1\n1\t1\t2\n0\t2\t2\n2\t1\t0\n", {"--missing", "-"}},
      {"d.mtx", "%%MatrixMarket matrix coordinate integer general\n3 3 3\n1 1 2\n2 2 1\n3 1 1\n", {"--unlisted", "zero"}},
  };
  for (const Same& same : cases) {
    SCOPED_TRACE(std::string(same.fileName) + " " + same.options[1]);
    std::string outputs[2];
    // Run 0 goes without the option and run 1 with it, under the same seed and file names, so the
    // option is the only difference between them.
    for (int withOption = 0; withOption < 2; ++withOption) {
      TemporaryDirectory here;
      here.Write(same.fileName, same.contents);
      std::vector<std::string> arguments = {"-s", same.fileName, "-k", "2", "--seed", "5", "-D", "u.txt", "-b", "b.txt"};
      if (withOption == 1) arguments.insert(arguments.end(), same.options.begin(), same.options.end());
      const ProgramRun run = RunIn(here, GetParam(), arguments);
      ASSERT_EQ(run.exitStatus, 0) << run.standardError;
      // The separators keep text that moved from one stream or file to the next from going
      // unnoticed.
      outputs[withOption] = run.standardOutput + "|" + run.standardError + "|" + TemporaryDirectory::Read(here.File("u.txt")) +
                            "|" + TemporaryDirectory::Read(here.File("b.txt"));
    }
    EXPECT_EQ(outputs[1], outputs[0]);
  }
}

// Each TEST_P above runs once per build, with that build's path as its parameter.
INSTANTIATE_TEST_SUITE_P(BothBuilds, MissingInput, testing::Values(PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH));

}  // namespace
