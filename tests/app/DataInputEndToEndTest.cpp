/**
 * @file DataInputEndToEndTest.cpp
 * @brief Every input form of one matrix gives byte-identical runs of all four factorizer builds;
 *        bad inputs and options fail before the rounds with their exact message and no file.
 *
 * The runs must not depend on the random first rows: k = 0 prints the error of the empty
 * factorization, and k = 1 on a matrix of equal rows always picks that row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/input/DataInputTestSupport.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

const char* const kPrograms[] = {PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH, LEVEL_FACTORIZER_PATH,
                                 LEVEL_FACTORIZER_SERIAL_PATH};

struct Forms {
  std::string text, csv, tsv, mtx;
};

/// The four forms of an n × m matrix with s = 4 (its largest value is 3).
Forms FormsOf(const std::vector<std::vector<int>>& rows) {
  Forms forms;
  const size_t m = rows[0].size();
  forms.text = std::to_string(rows.size()) + " " + std::to_string(m) + " 4\n";
  std::string entries;
  int numEntries = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < m; ++j) {
      const std::string value = std::to_string(rows[i][j]);
      forms.text += value + (j + 1 == m ? "\n" : " ");
      forms.csv += value + (j + 1 == m ? "\n" : ",");
      forms.tsv += value + (j + 1 == m ? "\n" : "\t");
      if (rows[i][j] != 0) {
        entries += std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + value + "\n";
        ++numEntries;
      }
    }
  }
  forms.mtx = "%%MatrixMarket matrix coordinate integer general\n" + std::to_string(rows.size()) + " " + std::to_string(m) +
              " " + std::to_string(numEntries) + "\n" + entries;
  return forms;
}

struct Outcome {
  int exitStatus;
  std::string standardOutput, standardError, usage, basis;
  long maxResidentKilobytes;  ///< of the shell, which is the program itself when nothing is piped
};

/// Runs `program` through the shell (for standard input from a pipe) in `directory`.
Outcome RunIn(const TemporaryDirectory& directory, const std::string& program, const std::string& dataArguments,
              const std::string& pipeFrom, int k) {
  std::string command = "exec \"" + program + "\" " + dataArguments + " -k " + std::to_string(k) + " -D usage.txt -b basis.txt";
  if (!pipeFrom.empty()) command = "cat " + pipeFrom + " | " + command;
  const ProgramRun run = RunProgram("/bin/sh", {"-c", command}, {.workingDirectory = directory.path});
  Outcome outcome{run.exitStatus, run.standardOutput, run.standardError, "", "", run.maxResidentKilobytes};
  outcome.usage = TemporaryDirectory::Read(directory.File("usage.txt"));
  outcome.basis = TemporaryDirectory::Read(directory.File("basis.txt"));
  std::remove(directory.File("usage.txt").c_str());
  std::remove(directory.File("basis.txt").c_str());
  return outcome;
}

TEST(DataInputEndToEnd, EveryFormOfOneMatrixGivesTheSameRun) {
  const std::vector<std::vector<int>> varied = {{0, 1, 2, 3, 0, 1}, {3, 3, 0, 0, 1, 2}, {0, 0, 0, 0, 0, 0}, {2, 1, 1, 3, 0, 0}};
  const std::vector<std::vector<int>> equalRows(5, std::vector<int>{0, 3, 1, 0, 2, 2, 0});
  for (const auto& [rows, k] : {std::pair{varied, 0}, std::pair{equalRows, 1}}) {
    const Forms forms = FormsOf(rows);
    TemporaryDirectory directory;
    directory.Write("data.txt", forms.text);
    WriteGzip(directory.File("data.txt.gz"), forms.text);
    directory.Write("data.csv", forms.csv);
    directory.Write("rows.tsv", forms.tsv);
    directory.Write("rows.dat", forms.tsv);
    directory.Write("data.mtx", forms.mtx);
    WriteGzip(directory.File("data.mtx.gz"), forms.mtx);
    const std::pair<std::string, std::string> variants[] = {
        {"-s data.txt.gz", ""},         {"-s data.csv", ""},
        {"--levels 4 -s data.csv", ""}, {"-s rows.tsv", ""},
        {"--format tsv -s rows.dat", ""}, {"-s data.mtx", ""},
        {"-s data.mtx.gz", ""},         {"-s -", "data.txt"},
        {"--format csv -s -", "data.csv"}, {"--format mtx -s -", "data.mtx.gz"},
    };
    for (const char* program : kPrograms) {
      SCOPED_TRACE(program);
      const Outcome reference = RunIn(directory, program, "-s data.txt", "", k);
      ASSERT_EQ(reference.exitStatus, 0) << reference.standardError;
      ASSERT_FALSE(reference.usage.empty());
      for (const auto& [arguments, pipeFrom] : variants) {
        SCOPED_TRACE(arguments + (pipeFrom.empty() ? "" : " < " + pipeFrom));
        const Outcome outcome = RunIn(directory, program, arguments, pipeFrom, k);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
        EXPECT_EQ(outcome.standardOutput, reference.standardOutput);
        EXPECT_EQ(outcome.usage, reference.usage);
        EXPECT_EQ(outcome.basis, reference.basis);
      }
    }
  }
}

// Bad inputs and bad input options: the exact line, the exit status, and no result file.
TEST(DataInputEndToEnd, BadInputsFailBeforeTheRounds) {
  TemporaryDirectory directory;
  directory.Write("ragged.csv", "0,1,2\n1,0\n");
  directory.Write("twice.mtx", "%%MatrixMarket matrix coordinate pattern general\n2 2 2\n1 2\n1 2\n");
  directory.Write("data.txt", "2 2 3\n0 1\n2 0\n");
  directory.Write("short.txt", "20000 20000 2\n0 1 1 0\n");
  struct Case {
    std::string arguments, pipeFrom;
    int exitStatus;
    std::string message;  // after "<program>: "
  };
  const Case cases[] = {
      {"-s ragged.csv", "", 1, "data file 'ragged.csv', line 2: row 2 has 2 values, but the first row has 3"},
      {"-s twice.mtx", "", 1, "data file 'twice.mtx', line 4: cell (1, 2) is listed again (first on line 3)"},
      {"--levels 4 -s data.txt", "", 1, "data file 'data.txt' has s = 3 in its header, but --levels gives 4"},
      {"--format xml -s data.txt", "", 2, "invalid data file format 'xml' (text, csv, tsv or mtx)"},
      {"--levels 1 -s data.txt", "", 2, "invalid number of levels '1' (an integer from 2 to 2147483647)"},
      {"-s short.txt", "", 1,
       "data file 'short.txt' ends after 4 of its 400000000 data values (20000 rows of 20000); the value at row 1, column 5 is missing"},
      {"-s -", "short.txt", 1,
       "data file '-' ends after 4 of its 400000000 data values (20000 rows of 20000); the value at row 1, column 5 is missing"},
      {"-s /dev/zero", "", 1,
       "data file '/dev/zero', line 1: expected an integer (the number of rows n), found "
       "'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00...'"},
  };
  for (const char* program : kPrograms) {
    const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + c.arguments);
      const std::string before = directory.List();
      const Outcome outcome = RunIn(directory, program, c.arguments, c.pipeFrom, 1);
      EXPECT_EQ(outcome.exitStatus, c.exitStatus);
      EXPECT_EQ(outcome.standardOutput, "");
      const std::string firstLine = outcome.standardError.substr(0, outcome.standardError.find('\n'));
      EXPECT_EQ(firstLine, name + ": " + c.message);
      EXPECT_EQ(directory.List(), before) << "a result file was created";
#if PEAK_MEMORY_IS_MEANINGFUL
      // A header of 400,000,000 values in a file of a few bytes allocates nothing by it.
      if (c.pipeFrom.empty()) {
        EXPECT_LT(outcome.maxResidentKilobytes, 32 * 1024) << "peak resident memory in kB";
      }
#endif
    }
  }
}

}  // namespace
