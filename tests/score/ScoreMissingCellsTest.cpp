/**
 * @file ScoreMissingCellsTest.cpp
 * @brief factorization-score with cells never observed (--missing, --unlisted missing): every
 *        figure over the observed cells in every data form, the option without a missing cell
 *        changing nothing, and --reconstruction: R in every data form, read back as data, and
 *        refused or failing without touching a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// A 3 × 4 table on s = 3 with three cells missing, and a pair with k = 1: U = 2 1 2, B = 2 0 1 1.
// R = 2 0 1 1 / 1 0 1 1 / 2 0 1 1; over the nine observed cells the differences are 0 0 1, 0 1 1
// and 2 2 1.
const char* const kUsage = "3\n1\n3\n2 \n1 \n2 \n";
// The basis file has one row per data column: 4 columns, 1 factor, 3 levels, then the values 2 0 1
// 1. With a single factor, a cell of R is the smaller of its row's usage and its column's basis
// value, so row 2, column 1 gives min(1, 2) = 1.
const char* const kBasis = "4\n1\n3\n2 \n0 \n1 \n1 \n";
// Indices start at 1. The zeros listed at (1,4) and (3,1) are observed cells, while the unlisted
// (1,2), (2,3) and (3,4) are the cells that the other forms mark as missing.
const char* const kMatrixMarketData =
    "%%MatrixMarket matrix coordinate integer general\n3 4 9\n1 1 2\n1 3 1\n1 4 0\n2 1 1\n2 2 1\n2 4 2\n3 1 0\n3 2 2\n"
    "3 3 2\n";
// By rows the error is 1 + 2 + 5 = 8, and the observed values sum to 3 + 4 + 4 = 11, the
// empty-error. Hence the explained fraction is 1 - 8/11 and the mean absolute error 8/9. Tests
// compare this text as a whole, so a new, dropped or reordered output line must be reflected here.
const std::string kObservedScore =
    "rows: 3\ncolumns: 4\nfactors: 1\nlevels: 3\nobserved-cells: 9\nerror: 8\nobjective: 4\nobjective-exact: 4\n"
    "empty-error: 11\nexplained-fraction: 0.272727\nmean-absolute-error: 0.888889\ncells-off-by-0: 3\ncells-off-by-1: 4\n"
    "cells-off-by-2: 2\n";

// Holds one table in four data forms beside a fixed factor pair. GoogleTest constructs a new
// fixture for each test, so reports and reconstructions written by one test are not seen by the
// next.
class ScoreMissingCells : public testing::Test {
 protected:
  // The four data files must describe the same cells, because the tests expect identical output
  // from them. A change to one value has to be made in all four and in the expected score.
  void SetUp() override {
    directory.Write("usage.txt", kUsage);
    directory.Write("basis.txt", kBasis);
    directory.Write("data.txt", "3 4 3\n2 ? 1 0\n1 1 ? 2\n0 2 2 ?\n");
    directory.Write("data.csv", "2,,1,0\n1,1,,2\n0,2,2,\n");
    directory.Write("data.tsv", "2\tNA\t1\t0\n1\t1\tNA\t2\n0\t2\t2\tNA\n");
    directory.Write("data.mtx", kMatrixMarketData);
  }
  // Appends the factor files after the caller's arguments, so a test passes only the data options.
  // The run starts inside the temporary directory, which lets tests use bare file names and keeps
  // those names predictable in error messages.
  ProgramRun Score(std::vector<std::string> arguments) {
    for (const char* option : {"-D", "usage.txt", "-b", "basis.txt"}) arguments.emplace_back(option);
    return RunProgram(FACTORIZATION_SCORE_PATH, arguments, {.workingDirectory = directory.path});
  }
  TemporaryDirectory directory;
};

TEST_F(ScoreMissingCells, EveryFigureCountsTheObservedCellsInEveryForm) {
  // Each form marks a missing cell its own way: a chosen token, an empty field, or absence from
  // the list. The tsv case also covers the --option=value spelling. Element 1 must stay the file
  // name, since the loop uses it as the trace label.
  const std::vector<std::vector<std::string>> forms = {{"-s", "data.txt", "--missing", "?"},
                                                       {"-s", "data.csv", "--missing", ""},
                                                       {"-s", "data.tsv", "--missing=NA"},
                                                       {"-s", "data.mtx", "--unlisted", "missing"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form[1]);
    const ProgramRun run = Score(form);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.standardOutput, kObservedScore);
  }
  // The report holds the same figures, the observed cells and the error per observed cell.
  const ProgramRun run = Score({"-s", "data.txt", "--missing", "?", "--report", "r.json"});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const nlohmann::json report = nlohmann::json::parse(TemporaryDirectory::Read(directory.File("r.json")));
  EXPECT_EQ(report["observed_cells"], 9);
  EXPECT_EQ(report["error"], 8);
  EXPECT_EQ(report["empty_error"], 11);
  EXPECT_DOUBLE_EQ(report["mean_absolute_error"].get<double>(), 8.0 / 9.0);
  // The JSON library keeps object keys in alphabetical order by default, so the dumped text is
  // stable and "cells" comes before "difference". The counts 3 + 4 + 2 add up to the nine observed
  // cells.
  EXPECT_EQ(report["cells_by_difference"].dump(),
            R"([{"cells":3,"difference":0},{"cells":4,"difference":1},{"cells":2,"difference":2}])");
  // Unlisted cells read as 0 count as observed: every cell is scored, and no observed-cells line.
  const ProgramRun zero = Score({"-s", "data.mtx", "--unlisted", "zero"});
  ASSERT_EQ(zero.exitStatus, 0) << zero.standardError;
  EXPECT_EQ(zero.standardOutput.find("observed-cells"), std::string::npos) << zero.standardOutput;
  // The three unlisted cells now count as 0 against predictions of 0, 1 and 1, which raises the
  // error from 8 to 10. The empty error stays 11 because zeros add nothing to it, so this search
  // cannot match that line instead.
  EXPECT_NE(zero.standardOutput.find("error: 10\n"), std::string::npos) << zero.standardOutput;
}

TEST_F(ScoreMissingCells, TheOptionWithoutAMissingCellChangesNothing) {
  directory.Write("full.txt", "3 4 3\n2 0 1 0\n1 1 2 2\n0 2 2 1\n");
  directory.Write("full.csv", "2,0,1,0\n1,1,2,2\n0,2,2,1\n");
  // The mtx case passes "zero" explicitly and so pins it as the default for unlisted cells: the
  // run without the option must give the same result.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"full.txt", {"--missing", "?"}}, {"full.csv", {"--missing", ""}}, {"data.mtx", {"--unlisted", "zero"}}};
  for (const auto& [file, options] : cases) {
    SCOPED_TRACE(file);
    // The two runs write reports under different names so that both survive for the comparison
    // below. That comparison is byte for byte, so a report that recorded its own name or the
    // options given would fail it.
    const ProgramRun without = Score({"-s", file, "--report", "without.json"});
    std::vector<std::string> arguments = {"-s", file, "--report", "with.json"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProgramRun with = Score(arguments);
    ASSERT_EQ(without.exitStatus, 0) << without.standardError;
    EXPECT_EQ(with.exitStatus, 0) << with.standardError;
    EXPECT_EQ(with.standardOutput, without.standardOutput);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("with.json")), TemporaryDirectory::Read(directory.File("without.json")));
  }
}

// R = U ∘ B in the form the name or the data file chooses; read back as a data file it is the
// pair's own reconstruction (error 0), missing cells predicted like the others.
TEST_F(ScoreMissingCells, TheReconstructionIsWrittenInTheDataFileForms) {
  const std::string text = "3 4 3\n2 0 1 1\n1 0 1 1\n2 0 1 1\n";
  const std::string csv = "2,0,1,1\n1,0,1,1\n2,0,1,1\n";
  const std::string tsv = "2\t0\t1\t1\n1\t0\t1\t1\n2\t0\t1\t1\n";
  // Only the nonzero cells of R are listed. Column 2 is 0 in all three rows, which leaves 12 - 3 =
  // 9 entries.
  const std::string mtx = "%%MatrixMarket matrix coordinate integer general\n3 4 9\n1 1 2\n1 3 1\n1 4 1\n2 1 1\n2 3 1\n"
                          "2 4 1\n3 1 2\n3 3 1\n3 4 1\n";
  // A known extension of the result name decides the form, in upper case too, as R.TSV shows. The
  // names r and r.out carry none, so the form of the data is used, including the one given by
  // --format for standard input.
  const struct {
    std::string data;  // the data options, as a shell command line
    const char* reconstruction;
    const std::string& expected;
    const char* form;
  } cases[] = {
      {"-s data.txt --missing '?'", "r.out", text, "text"},      {"-s data.csv --missing ''", "r.out", csv, "csv"},
      {"-s data.tsv --missing NA", "r", tsv, "tsv"},             {"-s data.mtx --unlisted missing", "r", mtx, "mtx"},
      {"-s data.txt --missing '?'", "r.csv", csv, "csv"},        {"-s data.csv --missing ''", "R.TSV", tsv, "tsv"},
      {"-s data.txt --missing '?'", "r.mtx", mtx, "mtx"},        {"-s data.mtx --unlisted missing", "r.txt", text, "text"},
      {"--format csv -s - --missing '' < data.csv", "r", csv, "csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data + " -> " + c.reconstruction);
    // Several cases share the names r and r.out. Removing the file first means that what is read
    // below was created by this run.
    std::filesystem::remove(directory.File(c.reconstruction));
    // A shell is needed for the input redirection and for the quoted arguments. Without its
    // quotes, ? would be a pattern that matches the file r left by an earlier case. With exec the
    // program replaces the shell, so the exit status is its own.
    const ProgramRun run = RunProgram("/bin/sh",
                                      {"-c", std::string("exec '") + FACTORIZATION_SCORE_PATH + "' -D usage.txt -b basis.txt --reconstruction " +
                                                 c.reconstruction + " " + c.data},
                                      {.workingDirectory = directory.path});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, kObservedScore);
    ASSERT_EQ(TemporaryDirectory::Read(directory.File(c.reconstruction)), c.expected);
    // No missing marker is passed, because R has a number in every cell. The form is named
    // explicitly since r and r.out do not reveal it.
    const ProgramRun back = Score({"-s", c.reconstruction, "--format", c.form});
    ASSERT_EQ(back.exitStatus, 0) << back.standardError;
    // The leading newline ties the match to the start of a line; without it, the end of an
    // "empty-error: 0" line would match too.
    EXPECT_NE(back.standardOutput.find("\nerror: 0\n"), std::string::npos) << back.standardOutput;
  }
}

TEST_F(ScoreMissingCells, BadOptionsAndDestinationsAreRefusedAndNoFileIsTouched) {
  directory.Write("old.txt", "old");
  const std::string sameAsInput = "; a result file must not replace the input";
  // Status 2 marks a command line refused for its options or file names, status 1 a failure met
  // while creating or reading a file. In the last case the ? cells are read without --missing, so
  // the data file itself is at fault.
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string expectedError;  // the first line, without the program name
  } cases[] = {
      {{"-s", "data.txt", "--missing", "3"}, 2, "invalid --missing '3': a number cannot mark a missing cell"},
      {{"-s", "data.txt", "--unlisted", "missing"}, 2, "--unlisted applies only to mtx data files, not to the text file 'data.txt'"},
      {{"-s", "data.csv", "--unlisted", "zero"}, 2, "--unlisted applies only to mtx data files, not to the csv file 'data.csv'"},
      {{"-s", "data.mtx", "--missing", "NA"}, 2, "--missing does not apply to the mtx data file 'data.mtx' (use --unlisted missing)"},
      {{"-s", "data.mtx", "--unlisted", "some"}, 2, "invalid --unlisted 'some': expected missing or zero"},
      {{"-s", "data.txt", "--missing", "?", "--reconstruction", "-"}, 2,
       "--reconstruction -: '-' is not a result file name; write --reconstruction /dev/stdout for standard output"},
      {{"-s", "data.txt", "--missing", "?", "--reconstruction", "r.csv.gz"}, 2,
       "--reconstruction 'r.csv.gz': a reconstruction file is not compressed; give it a name without .gz"},
      {{"-s", "data.txt", "--missing", "?", "--reconstruction", "data.txt"}, 2,
       "--reconstruction 'data.txt' is the data file 'data.txt'" + sameAsInput},
      {{"-s", "data.txt", "--missing", "?", "--reconstruction", "basis.txt"}, 2,
       "--reconstruction 'basis.txt' is the basis file 'basis.txt'" + sameAsInput},
      {{"-s", "data.txt", "--missing", "?", "--reconstruction", "old.txt", "--report", "old.txt"}, 2,
       "--report and --reconstruction both name 'old.txt'; each result needs a file of its own"},
      {{"-s", "data.txt", "--missing", "?", "--reconstruction", "no/r.txt"}, 1,
       "cannot create reconstruction file 'no/r.txt': No such file or directory"},
      // Found while reading: the old reconstruction stays as it was.
      {{"-s", "data.txt", "--reconstruction", "old.txt"}, 1, "data file 'data.txt'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedError);
    const ProgramRun run = Score(c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.standardOutput, "");
    // Searching backwards from position 0 makes this a prefix test, so an expected text may stop
    // early, as the last case does after the file name.
    EXPECT_EQ(run.standardError.rfind("factorization-score: " + c.expectedError, 0), 0u) << run.standardError;
    // If there is no newline, find returns npos and adding 1 wraps to 0. The first line is then
    // empty, and the comparison below fails for an unterminated message.
    const std::string firstLine = run.standardError.substr(0, run.standardError.find('\n') + 1);
    if (c.exitStatus == 1) {
      EXPECT_EQ(firstLine, run.standardError);  // one line; a usage error adds the usage line
    }
    // The exact listing also catches a stray file, such as a partly written result left after a
    // failure. A file added to the fixture must be added here in sorted position.
    EXPECT_EQ(directory.List(), "basis.txt data.csv data.mtx data.tsv data.txt old.txt usage.txt ");
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("old.txt")), "old");
  }
}

}  // namespace
