/**
 * @file FactorizationScoreProgramTest.cpp
 * @brief factorization-score end to end: hand-computed scores, every bad combination of files,
 *        the JSON report, and scores of files the factorizers wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ProjectVersion.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Follows the message of a malformed command line. Errors about the contents of files, and a
// report that would replace an input, come without it.
const std::string kUsageHint =
    "usage: factorization-score -s DATA_FILE -D USAGE_FILE -b BASIS_FILE [--format FORMAT] [--levels S] [--report FILE] "
    "(-h for help)\n";

// Runs the real program as a child process in a temporary directory of its own. The framework
// builds a new fixture for each test, so files are shared within a test but not between tests.
class FactorizationScoreProgram : public testing::Test {
 protected:
  // The directory is the child's working directory, so files are passed by bare name and the
  // expected messages can quote those names without a path that changes from run to run.
  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(FACTORIZATION_SCORE_PATH, arguments, {.workingDirectory = directory.path});
  }
  ProgramRun Score() { return Run({"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt"}); }
  // Writes the three files under the names Score() passes. Calling it again replaces all three,
  // which lets a table of cases reuse one directory.
  void WriteFiles(const std::string& data, const std::string& usage, const std::string& basis) {
    directory.Write("data.txt", data);
    directory.Write("usage.txt", usage);
    directory.Write("basis.txt", basis);
  }
  TemporaryDirectory directory;
};

/// The lines every score starts with, up to and including explained-fraction.
std::string Head(int n, int m, int k, int s, long long error, const std::string& objective, const std::string& exact,
                 long long emptyError, const std::string& explained) {
  // The objective and the fractions are taken as text because the tests fix the program's number
  // format as well as its values. The lines that count wrong cells differ between Boolean and
  // graded data, so each case appends its own.
  std::ostringstream text;
  text << "rows: " << n << "\ncolumns: " << m << "\nfactors: " << k << "\nlevels: " << s << "\nerror: " << error
       << "\nobjective: " << objective << "\nobjective-exact: " << exact << "\nempty-error: " << emptyError
       << "\nexplained-fraction: " << explained << "\n";
  return text.str();
}

TEST_F(FactorizationScoreProgram, HandComputedScores) {
  // The million-cell case: 1000 × 1000 ones, k = 0; its objective needs exponent notation.
  std::string millionOnes = "1000 1000 2\n", millionUsage = "1000\n0\n2\n", millionBasis = "1000\n0\n2\n";
  // With k = 0 each row of the usage and basis files is an empty line, while the data gets a
  // thousand ones per row. The sum of the data, and so the error, is 1000000.
  for (int i = 0; i < 1000; ++i) {
    for (int j = 0; j < 1000; ++j) millionOnes += "1 ";
    millionOnes += "\n";
    millionUsage += "\n";
    millionBasis += "\n";
  }
  struct Case {
    const char* what;
    std::string data, usage, basis;
    std::string expected;
  };
  // A reconstructed cell is the largest, over the factors, of the smaller of its usage and basis
  // values. The error sums the absolute differences, the objective divides it by s - 1, and the
  // explained fraction is 1 - error / empty-error. For the scale of 5: error 3, objective 3/4, and
  // 1 - 3/7 = 0.571429. An exact objective that is a whole number is printed without a
  // denominator, and an empty error of 0 makes the fraction undefined.
  const Case cases[] = {
      // R = 110 / 111 / 001 (B rows 110 and 001): R(1, 1) = 1 > D, R(2, 1) = 0 < D.
      {"Boolean: one false positive, one false negative", "3 3 2\n1 1 0\n1 0 1\n0 1 1\n", "3\n2\n2\n1 0 \n1 1 \n0 1 \n",
       "3\n2\n2\n1 0 \n1 0 \n0 1 \n",
       Head(3, 3, 2, 2, 2, "2", "2", 6, "0.666667") + "false-positives: 1\nfalse-negatives: 1\n"},
      // The README's graded example with the pair packed-factorizer finds for k = 2: B rows 00333
      // and 33000; four cells are off by one (0,4), (2,1), (3,4), (5,0).
      {"graded example, k = 2", "6 5 4\n3 3 0 0 1\n3 3 0 0 0\n0 1 3 3 3\n0 0 3 3 2\n3 3 3 3 3\n1 0 2 2 2\n",
       "6\n2\n4\n0 3 \n0 3 \n3 0 \n3 0 \n3 3 \n2 0 \n", "5\n2\n4\n0 3 \n0 3 \n3 0 \n3 0 \n3 0 \n",
       Head(6, 5, 2, 4, 4, "1.33333", "4/3", 53, "0.924528") + "cells-off-by-0: 26\ncells-off-by-1: 4\n"},
      // R = min(2, B) = 2 0 2 2: off by 2, 0, 0 and 1 (R above D in the last cell).
      {"scale of 5, R above and below D", "1 4 5\n4 0 2 1\n", "1\n1\n5\n2 \n", "4\n1\n5\n4 \n0 \n3 \n4 \n",
       Head(1, 4, 1, 5, 3, "0.75", "3/4", 7, "0.571429") + "cells-off-by-0: 2\ncells-off-by-1: 1\ncells-off-by-2: 1\n"},
      // R = 2 2 2 overshoots every cell: worse than k = 0, so the explained fraction is negative.
      {"worse than the empty factorization", "1 3 3\n1 0 0\n", "1\n1\n3\n2 \n", "3\n1\n3\n2 \n2 \n2 \n",
       Head(1, 3, 1, 3, 5, "2.5", "5/2", 1, "-4") + "cells-off-by-1: 1\ncells-off-by-2: 2\n"},
      {"k = 0: the error is the sum of the data", "2 2 3\n1 2\n0 2\n", "2\n0\n3\n\n\n", "2\n0\n3\n\n\n",
       Head(2, 2, 0, 3, 5, "2.5", "5/2", 5, "0") + "cells-off-by-0: 1\ncells-off-by-1: 1\ncells-off-by-2: 2\n"},
      {"all-zero data: nothing to explain", "1 2 2\n0 0\n", "1\n1\n2\n1 \n", "2\n1\n2\n1 \n1 \n",
       Head(1, 2, 1, 2, 2, "2", "2", 0, "undefined") + "false-positives: 2\nfalse-negatives: 0\n"},
      {"perfect factorization", "2 2 3\n2 1\n1 1\n", "2\n2\n3\n2 0 \n1 1 \n", "2\n2\n3\n2 0 \n1 0 \n",
       Head(2, 2, 2, 3, 0, "0", "0", 5, "1") + "cells-off-by-0: 4\n"},
      // Any white space separates numbers, as in the data file: CR LF line ends, one long line, a '+'.
      {"result files laid out differently", "2 2 3\n2 1\n1 1\n", "2\r\n2\r\n3\r\n2 0\r\n1 1\r\n", "2 2 3 +2 0 1 0",
       Head(2, 2, 2, 3, 0, "0", "0", 5, "1") + "cells-off-by-0: 4\n"},
      {"no columns", "2 0 3\n", "2\n1\n3\n0 \n1 \n", "0\n1\n3\n", Head(2, 0, 1, 3, 0, "0", "0", 0, "undefined")},
      // Differences from 65536 on are counted apart from the small ones; the order stays.
      {"a difference beyond the dense counters", "1 3 70001\n70000 1 5\n", "1\n1\n70001\n5 \n", "3\n1\n70001\n0 \n0 \n9 \n",
       Head(1, 3, 1, 70001, 70001, "1.00001", "70001/70000", 70006, "7.14224e-05") +
           "cells-off-by-0: 1\ncells-off-by-1: 1\ncells-off-by-70000: 1\n"},
      {"a million wrong cells: objective in exponent notation", millionOnes, millionUsage, millionBasis,
       Head(1000, 1000, 0, 2, 1000000, "1e+06", "1000000", 1000000, "0") + "false-positives: 0\nfalse-negatives: 1000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFiles(c.data, c.usage, c.basis);
    const ProgramRun run = Score();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError, "");
    // The whole output is compared, so an additional line, a changed order or a missing final
    // newline fails the case.
    EXPECT_EQ(run.standardOutput, c.expected);
  }
}

TEST_F(FactorizationScoreProgram, RefusesEveryBadCombinationOfFiles) {
  // A consistent 3 × 2 problem with k = 2 and s = 3; each case breaks one file.
  const std::string data = "3 2 3\n0 1\n2 2\n1 0\n";
  // The header order is n, k, s, one number to a line, followed by n lines of k values; the basis
  // file has the same layout with m in place of n.
  const std::string usage = "3\n2\n3\n0 1 \n2 2 \n1 0 \n";
  const std::string basis = "2\n2\n3\n0 1 \n1 2 \n";
  const std::string prefix = "factorization-score: ";
  struct Case {
    const char* what;
    const char* data;  // nullptr: the valid file above; "MISSING": no such file; "DIRECTORY": a directory
    const char* usage;
    const char* basis;
    std::string expectedError;  // without the program-name prefix
  };
  const Case cases[] = {
      {"n mismatch", nullptr, "2\n2\n3\n0 1 \n2 2 \n", nullptr, "usage file 'usage.txt' has 2 rows, data file 'data.txt' has 3"},
      {"m mismatch", nullptr, nullptr, "3\n2\n3\n0 1 \n1 2 \n0 0 \n",
       "basis file 'basis.txt' has 3 columns, data file 'data.txt' has 2"},
      {"k mismatch", nullptr, "3\n1\n3\n0 \n2 \n1 \n", nullptr,
       "usage file 'usage.txt' has k = 1, basis file 'basis.txt' has k = 2 (the number of factors)"},
      {"s mismatch in the usage file", nullptr, "3\n2\n4\n0 1 \n2 2 \n1 0 \n", nullptr,
       "usage file 'usage.txt' has s = 4, data file 'data.txt' has s = 3 (the number of discrete values)"},
      {"s mismatch in the basis file", nullptr, nullptr, "2\n2\n2\n0 1 \n1 1 \n",
       "basis file 'basis.txt' has s = 2, data file 'data.txt' has s = 3 (the number of discrete values)"},
      {"malformed usage header", nullptr, "3\nx\n3\n", nullptr,
       "usage file 'usage.txt', line 2: expected an integer (the number of factors k), found 'x'"},
      {"basis header cut short", nullptr, nullptr, "2\n2\n",
       "basis file 'basis.txt' ends before its header is complete: the number of discrete values s is missing "
       "(the file starts with m, k and s)"},
      {"negative number of factors", nullptr, "3\n-2\n3\n", nullptr,
       "usage file 'usage.txt': the number of factors k is -2; it must not be negative"},
      {"negative number of basis lines", nullptr, nullptr, "-2\n2\n3\n",
       "basis file 'basis.txt': the number of columns m is -2; it must not be negative"},
      {"scale of one value", nullptr, "3\n2\n1\n", nullptr,
       "usage file 'usage.txt': the number of discrete values s is 1; it must be at least 2"},
      {"header number beyond 32 bits", nullptr, "3\n2\n99999999999\n", nullptr,
       "usage file 'usage.txt', line 3: '99999999999' does not fit a 32-bit integer (the number of discrete values s)"},
      {"malformed data header", "3 two 3\n", nullptr, nullptr,
       "data file 'data.txt', line 1: expected an integer (the number of columns m), found 'two'"},
      {"data with one value", "3 2 1\n", nullptr, nullptr,
       "data file 'data.txt': the number of discrete values s is 1; it must be at least 2"},
      {"usage value out of range", nullptr, "3\n2\n3\n0 1 \n2 3 \n1 0 \n", nullptr,
       "usage file 'usage.txt', line 5: value 3 at row 2, factor 2 is outside 0..2"},
      {"negative basis value", nullptr, nullptr, "2\n2\n3\n0 1 \n-1 2 \n",
       "basis file 'basis.txt', line 5: value -1 at column 2, factor 1 is outside 0..2"},
      {"basis value not a number", nullptr, nullptr, "2\n2\n3\n0 1 \n1 2x \n",
       "basis file 'basis.txt', line 5: expected an integer (the value at column 2, factor 2), found '2x'"},
      {"data value out of range", "3 2 3\n0 1\n2 3\n1 0\n", nullptr, nullptr,
       "data file 'data.txt', line 3: value 3 at row 2, column 2 is outside 0..2"},
      {"short usage file", nullptr, "3\n2\n3\n0 1 \n2 2 \n", nullptr,
       "usage file 'usage.txt' ends after 4 of its 6 values (3 lines of 2); the value at row 3, factor 1 is missing"},
      {"short basis file", nullptr, nullptr, "2\n2\n3\n0 1 \n1",
       "basis file 'basis.txt' ends after 3 of its 4 values (2 lines of 2); the value at column 2, factor 2 is missing"},
      {"short data file", "3 2 3\n0 1\n2 2\n", nullptr, nullptr,
       "data file 'data.txt' ends after 4 of its 6 data values (3 rows of 2); the value at row 3, column 1 is missing"},
      {"more usage values than the header says", nullptr, "3\n2\n3\n0 1 \n2 2 \n1 0 \n1 1 \n", nullptr,
       "usage file 'usage.txt', line 7: '1' follows the 6 values of the header's 3 lines of 2; the file holds more "
       "than its header says"},
      // Both headers agree on a billion factors; the files hold a few values: reported as a short file.
      {"a header promising far more values than the file holds", nullptr, "3\n1000000000\n3\n0 1 \n",
       "2\n1000000000\n3\n0 1 \n",
       "usage file 'usage.txt' ends after 2 of its 3000000000 values (3 lines of 1000000000); the value at row 1, "
       "factor 3 is missing"},
      {"missing data file", "MISSING", nullptr, nullptr, "cannot open data file 'data.txt': No such file or directory"},
      {"missing usage file", nullptr, "MISSING", nullptr, "cannot open usage file 'usage.txt': No such file or directory"},
      {"missing basis file", nullptr, nullptr, "MISSING", "cannot open basis file 'basis.txt': No such file or directory"},
      {"usage file is a directory", nullptr, "DIRECTORY", nullptr, "cannot read usage file 'usage.txt': Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, because a "MISSING" file must really be absent; in a shared
    // directory the one written by the previous case would still be there.
    TemporaryDirectory work;
    const std::pair<const char*, const char*> files[] = {{"data.txt", c.data}, {"usage.txt", c.usage}, {"basis.txt", c.basis}};
    const std::string valid[] = {data, usage, basis};
    for (int f = 0; f < 3; ++f) {
      // The position f ties each file name to its valid contents, so both arrays must keep the
      // order data, usage, basis.
      const std::string contents = files[f].second == nullptr ? valid[f] : files[f].second;
      if (contents == "DIRECTORY") {
        std::filesystem::create_directory(work.File(files[f].first));
      } else if (contents != "MISSING") {
        work.Write(files[f].first, contents);
      }
    }
    // An earlier report is put in place first, so the checks below can show that a failed run
    // neither truncates nor replaces it.
    work.Write("report.json", "previous report\n");
    // Comparing the listing before and after the run also catches a temporary file left beside the
    // report.
    const std::string listBefore = work.List();
    const ProgramRun run = RunProgram(FACTORIZATION_SCORE_PATH,
                                      {"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--report", "report.json"},
                                      {.workingDirectory = work.path});
    // Status 1 stands for a run that failed on its files; a command line that is refused ends with
    // 2.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, prefix + c.expectedError + "\n");
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(TemporaryDirectory::Read(work.File("report.json")), "previous report\n");
    EXPECT_EQ(work.List(), listBefore);
  }
}

TEST_F(FactorizationScoreProgram, RefusesBadOptionsWithStatusTwo) {
  // The files are valid and score perfectly, so the command line is the only thing that can make
  // these runs fail.
  WriteFiles("1 1 2\n1\n", "1\n1\n2\n1 \n", "1\n1\n2\n1 \n");
  struct Case {
    std::vector<std::string> arguments;
    std::string expectedError;
  };
  const Case cases[] = {
      {{"-D", "usage.txt", "-b", "basis.txt"}, "factorization-score: missing option -s DATA_FILE (the data file)\n" + kUsageHint},
      {{"-s", "data.txt", "-b", "basis.txt"}, "factorization-score: missing option -D USAGE_FILE (the usage file)\n" + kUsageHint},
      {{"-s", "data.txt", "-D", "usage.txt"}, "factorization-score: missing option -b BASIS_FILE (the basis file)\n" + kUsageHint},
      {{"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "extra"},
       "factorization-score: unexpected argument 'extra'\n" + kUsageHint},
      {{"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "-k", "2"},
       "factorization-score: invalid option -- 'k'\n" + kUsageHint},
      {{"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--reprot", "r.json"},
       "factorization-score: unrecognized option '--reprot'\n" + kUsageHint},
      {{"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--report"},
       "factorization-score: option '--report' requires an argument\n" + kUsageHint},
  };
  for (const Case& c : cases) {
    // The last argument serves as the case's name in a failure message, since these rows have no
    // description of their own.
    SCOPED_TRACE(c.arguments.back());
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardError, c.expectedError);
    EXPECT_EQ(run.standardOutput, "");
  }
  // The listing is unchanged at the end, so none of the refused runs created a file, not even the
  // r.json named after the misspelled option.
  EXPECT_EQ(directory.List(), "basis.txt data.txt usage.txt ");
}

// The command line is well formed here and the destination fails when it is opened, hence status 1
// without the usage line. No score is printed either, so a caller never sees a result whose report
// is lost.
TEST_F(FactorizationScoreProgram, ReportDestinationThatCannotBeCreated) {
  WriteFiles("1 1 2\n1\n", "1\n1\n2\n1 \n", "1\n1\n2\n1 \n");
  std::filesystem::create_directory(directory.File("folder"));
  const struct {
    const char* destination;
    const char* expectedError;
  } cases[] = {
      {"missing/report.json", "factorization-score: cannot create report file 'missing/report.json': No such file or directory\n"},
      {"folder", "factorization-score: cannot create report file 'folder': Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    const ProgramRun run = Run({"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--report", c.destination});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, c.expectedError);
    EXPECT_EQ(run.standardOutput, "");
  }
  EXPECT_EQ(directory.List(), "basis.txt data.txt folder usage.txt ");
}

// The data file in every form the factorizers read gives the figures of its text form; --levels
// sets the s of the forms that state none, and a bad --format or --levels is a usage error.
TEST_F(FactorizationScoreProgram, ReadsEveryFormTheFactorizersRead) {
  // The graded example with the pair packed-factorizer finds for k = 2 (see HandComputedScores).
  WriteFiles("6 5 4\n3 3 0 0 1\n3 3 0 0 0\n0 1 3 3 3\n0 0 3 3 2\n3 3 3 3 3\n1 0 2 2 2\n",
             "6\n2\n4\n0 3 \n0 3 \n3 0 \n3 0 \n3 3 \n2 0 \n", "5\n2\n4\n0 3 \n0 3 \n3 0 \n3 0 \n3 0 \n");
  // This form has no header: the rows and columns follow from the layout. It states no s either,
  // yet the run without --levels must report 4 levels, one more than the largest value, 3.
  directory.Write("data.csv", "3,3,0,0,1\n3,3,0,0,0\n0,1,3,3,3\n0,0,3,3,2\n3,3,3,3,3\n1,0,2,2,2\n");
  directory.Write("data.tsv", "3\t3\t0\t0\t1\n3\t3\t0\t0\t0\n0\t1\t3\t3\t3\n0\t0\t3\t3\t2\n3\t3\t3\t3\t3\n1\t0\t2\t2\t2\n");
  // The coordinate form lists row, column and value, counted from 1, for the 21 nonzero cells; the
  // other 9 of the 30 cells are zeros that the reader has to fill in.
  directory.Write("data.mtx",
                  "%%MatrixMarket matrix coordinate integer general\n6 5 21\n1 1 3\n1 2 3\n1 5 1\n2 1 3\n2 2 3\n3 2 1\n3 3 3\n"
                  "3 4 3\n3 5 3\n4 3 3\n4 4 3\n4 5 2\n5 1 3\n5 2 3\n5 3 3\n5 4 3\n5 5 3\n6 1 1\n6 3 2\n6 4 2\n6 5 2\n");

  const ProgramRun text = Score();
  ASSERT_EQ(text.exitStatus, 0) << text.standardError;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // anchors the text form to known figures first, because the commands below are compared only
  // with this output.
  ASSERT_EQ(text.standardOutput.rfind("rows: 6\ncolumns: 5\nfactors: 2\nlevels: 4\nerror: 4\n", 0), 0u) << text.standardOutput;
  const std::string pair = " -D usage.txt -b basis.txt";
  // The '@' marks where the program goes, and the usage and basis options are added at the end of
  // the line. The program must therefore be the last command of each pipeline or list. Standard
  // input has no file name to show its form, so the csv and tsv cases there pass --format.
  const char* const commands[] = {
      "@ -s data.csv", "@ -s data.tsv", "@ -s data.mtx", "@ --format csv -s data.csv", "@ --levels 4 -s data.csv",
      "gzip -c data.txt > data.gz && @ -s data.gz", "gzip -c data.csv > data.csv.gz && @ -s data.csv.gz",
      "gzip -c data.mtx > in.mtx.gz && @ -s in.mtx.gz", "@ -s - < data.txt", "gzip -c data.txt | @ -s -",
      "@ --format tsv -s - < data.tsv", "gzip -c data.csv | @ --format=csv --levels=4 -s -",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    std::string line = command;
    // The path is quoted so that a space in it does not split the word for the shell.
    line.replace(line.find('@'), 1, std::string("'") + FACTORIZATION_SCORE_PATH + "'");
    const ProgramRun run = RunProgram("/bin/sh", {"-c", line + pair}, {.workingDirectory = directory.path});
    // The status of a pipeline is that of its last command, which is the program here, not gzip.
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, text.standardOutput);
  }
  // s from --levels must agree with the result files' s, as the header's would.
  const ProgramRun levels = Run({"-s", "data.csv", "--levels", "5", "-D", "usage.txt", "-b", "basis.txt"});
  EXPECT_EQ(levels.exitStatus, 1);
  EXPECT_EQ(levels.standardError,
            "factorization-score: usage file 'usage.txt' has s = 4, data file 'data.csv' has s = 5 (the number of discrete values)\n");
  // These two values are refused while the options are parsed, so they give status 2 and the usage
  // line, unlike the mismatch above.
  const std::pair<const char*, std::string> badOptions[] = {
      {"--format=xls", "factorization-score: invalid data file format 'xls' (text, csv, tsv or mtx)\n" + kUsageHint},
      {"--levels=1", "factorization-score: invalid number of levels '1' (an integer from 2 to 2147483647)\n" + kUsageHint},
  };
  for (const auto& [option, expected] : badOptions) {
    const ProgramRun run = Run({"-s", "data.csv", "-D", "usage.txt", "-b", "basis.txt", option});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardError, expected);
  }
}

// The report is a result file: it may not replace one of the three inputs (by any name, and
// for -s - the regular file on standard input), and "-" needs an open standard error.
TEST_F(FactorizationScoreProgram, RefusesAReportThatWouldCostAFile) {
  // The smallest consistent problem, one cell with one factor. The same text serves as usage and
  // basis file because n and m are both 1.
  const std::string inputs = "1 1 2\n1\n", result = "1\n1\n2\n1 \n";
  const std::string sameAsInput = "; a result file must not replace the input\n";
  // In the last case the program has no standard error to write its message to, so the expected
  // text is empty and the exit status is the only sign of the refusal.
  const struct {
    const char* what;
    std::string arguments;  // after the program
    std::string expectedError;
  } cases[] = {
      {"the data file", "-s data.txt -D usage.txt -b basis.txt --report data.txt",
       "factorization-score: --report 'data.txt' is the data file 'data.txt'" + sameAsInput},
      {"the usage file", "-s data.txt -D usage.txt -b basis.txt --report usage.txt",
       "factorization-score: --report 'usage.txt' is the usage file 'usage.txt'" + sameAsInput},
      {"the basis file through a symlink", "-s data.txt -D usage.txt -b basis.txt --report link",
       "factorization-score: --report 'link' is the basis file 'basis.txt'" + sameAsInput},
      {"the data file on standard input", "-s - -D usage.txt -b basis.txt --report data.txt <data.txt",
       "factorization-score: --report 'data.txt' is the data file on standard input" + sameAsInput},
      {"standard error closed", "-s data.txt -D usage.txt -b basis.txt --report - 2>&-", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory work;
    work.Write("data.txt", inputs);
    work.Write("usage.txt", result);
    work.Write("basis.txt", result);
    // The target is relative to the link's own directory, so the link resolves to the basis file
    // of this case. Comparing names alone would not find the match.
    std::filesystem::create_symlink("basis.txt", work.File("link"));
    // With exec the shell is replaced by the program, which keeps the redirections from the end of
    // the line and returns its own exit status directly.
    const ProgramRun run =
        RunProgram("/bin/sh", {"-c", std::string("exec '") + FACTORIZATION_SCORE_PATH + "' " + c.arguments}, {.workingDirectory = work.path});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardError, c.expectedError);
    EXPECT_EQ(run.standardOutput, "");
    // All three inputs are read back, since opening one for writing would have truncated it even
    // if the run was refused afterwards.
    EXPECT_EQ(TemporaryDirectory::Read(work.File("data.txt")), inputs);
    EXPECT_EQ(TemporaryDirectory::Read(work.File("usage.txt")), result);
    EXPECT_EQ(TemporaryDirectory::Read(work.File("basis.txt")), result);
    EXPECT_EQ(work.List(), "basis.txt data.txt link usage.txt ");
  }
}

// A closed standard output loses the score, which the run reports; no file takes its place
// (the score never lands in the report or an input).
TEST_F(FactorizationScoreProgram, AClosedStandardOutputIsReported) {
  WriteFiles("1 1 2\n1\n", "1\n1\n2\n1 \n", "1\n1\n2\n1 \n");
  // The shell closes descriptor 1 before the program starts. POSIX gives a newly opened file the
  // lowest free descriptor, so without a precaution the next file opened could become standard
  // output and receive the score.
  const ProgramRun run = RunProgram(
      "/bin/sh", {"-c", std::string("exec '") + FACTORIZATION_SCORE_PATH + "' -s data.txt -D usage.txt -b basis.txt --report r.json >&-"},
      {.workingDirectory = directory.path});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.standardError, "factorization-score: cannot write the score to standard output\n");
  // The report is still written in full; its error is 0 because min(1, 1) equals the single data
  // cell.
  EXPECT_EQ(nlohmann::json::parse(TemporaryDirectory::Read(directory.File("r.json")))["error"], 0);
  EXPECT_EQ(TemporaryDirectory::Read(directory.File("data.txt")), "1 1 2\n1\n");
}

TEST_F(FactorizationScoreProgram, LongAndShortOptionsScoreAlike) {
  // The reconstruction is 1 2 / 1 1 against data 1 2 / 0 2, so two cells are off by one. A nonzero
  // error makes the comparison of the forms more telling than a perfect score.
  WriteFiles("2 2 3\n1 2\n0 2\n", "2\n1\n3\n2 \n1 \n", "2\n1\n3\n1 \n2 \n");
  const std::string expected = Score().standardOutput;
  // Without this check a program that printed nothing in each form would pass.
  ASSERT_NE(expected, "");
  // The forms cover values in the next argument, after '=' and attached to the letter, in
  // different orders. In the last one -s is repeated and the later value counts; other.txt does
  // not exist, so the run would fail if the first value were opened.
  const std::vector<std::vector<std::string>> forms = {
      {"--data", "data.txt", "--usage", "usage.txt", "--basis", "basis.txt"},
      {"--data=data.txt", "--usage=usage.txt", "--basis=basis.txt"},
      {"-bbasis.txt", "-Dusage.txt", "-sdata.txt"},
      {"-s", "other.txt", "-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt"},
  };
  for (const auto& arguments : forms) {
    SCOPED_TRACE(arguments[0]);
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, expected);
  }
}

TEST_F(FactorizationScoreProgram, HelpAndVersion) {
  // Help was asked for, so it goes to standard output with status 0, while the usage line of a
  // refused command goes to standard error. Only the first line and one option are compared, which
  // leaves the rest of the help free to change.
  for (const char* option : {"-h", "--help"}) {
    const ProgramRun run = Run({option});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput.rfind(
                  "Usage: factorization-score -s DATA_FILE -D USAGE_FILE -b BASIS_FILE [--format FORMAT] [--levels S] "
                  "[--report FILE]\n",
                  0),
              0u)
        << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("--report=FILE"), std::string::npos);
    EXPECT_EQ(run.standardError, "");
  }
  for (const char* option : {"-V", "--version"}) {
    const ProgramRun run = Run({option});
    EXPECT_EQ(run.exitStatus, 0);
    // The version is the complete output, one line, so a script can parse it.
    EXPECT_EQ(run.standardOutput, std::string("factorization-score ") + FACTORIZER_VERSION + "\n");
    EXPECT_EQ(run.standardError, "");
  }
}

TEST_F(FactorizationScoreProgram, JsonReportHoldsTheSameFigures) {
  WriteFiles("6 5 4\n3 3 0 0 1\n3 3 0 0 0\n0 1 3 3 3\n0 0 3 3 2\n3 3 3 3 3\n1 0 2 2 2\n",
             "6\n2\n4\n0 3 \n0 3 \n3 0 \n3 0 \n3 3 \n2 0 \n", "5\n2\n4\n0 3 \n0 3 \n3 0 \n3 0 \n3 0 \n");
  // In contrast to the failing runs above, a successful run must replace this text; otherwise the
  // parse below would fail.
  directory.Write("report.json", "previous report\n");
  const ProgramRun toFile = Run({"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--report", "report.json"});
  ASSERT_EQ(toFile.exitStatus, 0) << toFile.standardError;
  EXPECT_EQ(toFile.standardError, "");
  // Asking for a report must not alter what is printed, so the output is compared with a run that
  // has none.
  EXPECT_EQ(toFile.standardOutput, Score().standardOutput);
  EXPECT_EQ(directory.List(), "basis.txt data.txt report.json usage.txt ");
  const std::string reportText = TemporaryDirectory::Read(directory.File("report.json"));
  const nlohmann::json report = nlohmann::json::parse(reportText);
  EXPECT_EQ(report["program"], "factorization-score");
  EXPECT_EQ(report["version"], FACTORIZER_VERSION);
  EXPECT_EQ(report["data_file"], "data.txt");
  EXPECT_EQ(report["usage_file"], "usage.txt");
  EXPECT_EQ(report["basis_file"], "basis.txt");
  EXPECT_EQ(report["rows"], 6);
  EXPECT_EQ(report["columns"], 5);
  EXPECT_EQ(report["factors"], 2);
  EXPECT_EQ(report["levels"], 4);
  EXPECT_EQ(report["error"], 4);
  // Exact equality of doubles is intended: the report has to carry enough digits to read back the
  // same value. The rounded text of the printed score is kept separately in objective_printed.
  EXPECT_EQ(report["objective"].get<double>(), 4.0 / 3.0);
  EXPECT_EQ(report["objective_printed"], "1.33333");
  EXPECT_EQ(report["objective_exact"], nlohmann::json({{"numerator", 4}, {"denominator", 3}}));
  EXPECT_EQ(report["empty_error"], 53);
  EXPECT_EQ(report["explained_fraction"].get<double>(), 1.0 - 4.0 / 53.0);
  // Parsing the expected text makes the comparison independent of white space and key order, but
  // the array order still counts: differences ascend. The cells add up to 26 + 4 = 30 = 6 · 5.
  EXPECT_EQ(report["cells_by_difference"], nlohmann::json::parse(R"([{"difference":0,"cells":26},{"difference":1,"cells":4}])"));
  EXPECT_FALSE(report.contains("false_positives"));

  // "-": the same document on standard error; standard output unchanged.
  const ProgramRun toStandardError = Run({"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--report", "-"});
  EXPECT_EQ(toStandardError.exitStatus, 0);
  // The comparison is byte for byte between two runs, so the report may not contain anything that
  // varies from run to run, such as a time or its own destination.
  EXPECT_EQ(toStandardError.standardError, reportText);
  EXPECT_EQ(toStandardError.standardOutput, toFile.standardOutput);

  // Boolean data: false positives and negatives instead of the cells by difference; an undefined
  // explained fraction is null.
  WriteFiles("1 2 2\n0 0\n", "1\n1\n2\n1 \n", "2\n1\n2\n1 \n0 \n");
  // The reconstruction is min(1, 1) = 1 and min(1, 0) = 0 against data 0 0, which gives one false
  // positive. The data sums to 0, so the explained fraction has no denominator.
  const ProgramRun boolean = Run({"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--report", "-"});
  ASSERT_EQ(boolean.exitStatus, 0);
  const nlohmann::json booleanReport = nlohmann::json::parse(boolean.standardError);
  EXPECT_EQ(booleanReport["false_positives"], 1);
  EXPECT_EQ(booleanReport["false_negatives"], 0);
  EXPECT_TRUE(booleanReport["explained_fraction"].is_null());
  EXPECT_FALSE(booleanReport.contains("cells_by_difference"));
}

TEST_F(FactorizationScoreProgram, FileNamesThatAreNotUtf8StayReadableInTheReport) {
  // The byte 0xff never occurs in UTF-8, and JSON text has to be valid Unicode. The escape ends at
  // the dot because a dot is not a hexadecimal digit.
  const std::string oddName = "data-\xff.txt";
  directory.Write(oddName, "1 1 2\n1\n");
  directory.Write("usage.txt", "1\n1\n2\n1 \n");
  directory.Write("basis.txt", "1\n1\n2\n1 \n");
  const ProgramRun run = Run({"-s", oddName, "-D", "usage.txt", "-b", "basis.txt", "--report", "-"});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  // The three bytes are the UTF-8 form of U+FFFD, the replacement character: the bad byte is
  // substituted in the report, while the file itself was opened under its real name.
  EXPECT_EQ(nlohmann::json::parse(run.standardError)["data_file"], "data-\xef\xbf\xbd.txt");
}

/// Σ |D − R| recomputed here from the three files, independently of the program.
long long ErrorFromFiles(const std::string& data, const std::string& usage, const std::string& basis) {
  // The streams skip white space and do no checking, so this relies on files that are well formed
  // and whose headers agree.
  std::istringstream d(data), u(usage), b(basis);
  int n, m, s, un, k, us, bm, bk, bs;
  d >> n >> m >> s;
  u >> un >> k >> us;
  b >> bm >> bk >> bs;
  // Both tables are stored line by line with k values each, so factor l of row i is at i * k + l
  // and factor l of column j at j * k + l.
  std::vector<int> usageValues(static_cast<size_t>(n) * k), basisValues(static_cast<size_t>(m) * k);
  for (int& value : usageValues) u >> value;
  for (int& value : basisValues) b >> value;
  long long error = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      // Starting from 0 gives the right cell for k = 0 too, where the loop over the factors does
      // not run.
      int value, reconstructed = 0;
      d >> value;
      // For usage values 2 0 and basis values 1 2 the minima are 1 and 0, so the cell becomes 1.
      for (int l = 0; l < k; ++l) reconstructed = std::max(reconstructed, std::min(usageValues[i * k + l], basisValues[j * k + l]));
      error += std::abs(value - reconstructed);
    }
  }
  return error;
}

TEST_F(FactorizationScoreProgram, ScoresWhatTheFactorizersWrite) {
  // The fixed seed repeats the same data from run to run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 generator(20261221);
  // Boolean and graded data are both covered, and both factorizers, so the result files of each
  // are shown to be readable by the scorer.
  const struct {
    const char* factorizer;
    int n, m, s, k;
  } cases[] = {
      {PACKED_FACTORIZER_PATH, 40, 30, 2, 4},
      {PACKED_FACTORIZER_PATH, 35, 25, 5, 3},
      {LEVEL_FACTORIZER_PATH, 30, 20, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.factorizer) + " s=" + std::to_string(c.s));
    std::string data = std::to_string(c.n) + " " + std::to_string(c.m) + " " + std::to_string(c.s) + "\n";
    // Both ends of the distribution are inclusive, so the values are 0 to s - 1, the range the
    // header allows.
    std::uniform_int_distribution<int> value(0, c.s - 1);
    for (int i = 0; i < c.n; ++i) {
      for (int j = 0; j < c.m; ++j) data += std::to_string(value(generator)) + " ";
      data += "\n";
    }
    directory.Write("data.txt", data);
    const ProgramRun factorized =
        RunProgram(c.factorizer, {"-s", "data.txt", "-k", std::to_string(c.k), "-D", "usage.txt", "-b", "basis.txt"},
                   {.workingDirectory = directory.path});
    ASSERT_EQ(factorized.exitStatus, 0) << factorized.standardError;
    // The search runs from the end, so the last such text counts. Whatever follows it, apart from
    // one newline, is taken as the objective, which means that nothing else may be printed after
    // it.
    const std::string::size_type done = factorized.standardOutput.rfind("Done: best result=");
    ASSERT_NE(done, std::string::npos);
    std::string objective = factorized.standardOutput.substr(done + std::string("Done: best result=").size());
    if (!objective.empty() && objective.back() == '\n') objective.pop_back();  // level-factorizer ends without one

    const ProgramRun scored = Run({"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--report", "-"});
    ASSERT_EQ(scored.exitStatus, 0) << scored.standardError;
    // The newlines on both sides make this match a whole line; without the one at the end, an
    // objective of 1.3 would also match a line showing 1.33.
    EXPECT_NE(scored.standardOutput.find("\nobjective: " + objective + "\n"), std::string::npos) << scored.standardOutput;
    const nlohmann::json report = nlohmann::json::parse(scored.standardError);
    // The factorizer's printed objective, the scorer's figures and this recomputation from the
    // files have to agree, so a mistake shared by the two programs would show up here as well.
    const long long error = ErrorFromFiles(data, TemporaryDirectory::Read(directory.File("usage.txt")),
                                           TemporaryDirectory::Read(directory.File("basis.txt")));
    EXPECT_EQ(report["error"], error);
    EXPECT_EQ(report["objective_printed"], objective);
    EXPECT_GT(error, 0);  // random data: a small k leaves cells wrong, so the check above compares something
  }
}

}  // namespace
