/**
 * @file LevelProgramTest.cpp
 * @brief level-factorizer and level-factorizer-serial end to end: output and file formats, the
 * unterminated final line, and every fault a user can cause.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Runs both programs as a user would and checks exit status, standard output, standard error and
// the two result files. RunOnData writes the input into a temporary directory, starts a program
// and hands its result files to ParseResultFile, while CheckStandardOutput checks the round lines
// and returns the text of the best objective. The first test joins the two paths: it rebuilds the
// matrix from the parsed files and compares the recomputed objective with that text. The fault
// tests call RunProgram directly, because there the result files must not appear or change. Every
// test loops over both programs, so the two must behave alike except for the name in their
// messages.
const char* const kPrograms[] = {LEVEL_FACTORIZER_PATH, LEVEL_FACTORIZER_SERIAL_PATH};

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

/// The line that follows every option error.
std::string UsageHint(const std::string& program) {
  // Compared as a whole line with the program's second error line, so any change of wording or
  // spacing has to be made on both sides.
  return "usage: " + BaseName(program) + " -s DATA_FILE -k NUM_FACTORS -D USAGE_FILE -b BASIS_FILE (-h for help)";
}

// An unterminated last line still counts as a line, and a final line feed adds no empty one:
// "a\nb" and "a\nb\n" both give two lines. Callers that care about the line end must check it
// themselves.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Uses the stream's default precision of six significant digits, so 11 / 3.0 becomes "3.66667". An
// objective recomputed by a test can then be compared with printed text instead of with a rounded
// number.
std::string FormatObjective(double objective) {
  std::ostringstream text;
  text << objective;
  return text.str();
}

// A result file: the three header numbers, then lines of k values each followed by one blank.
struct ResultFile {
  // The -1 values remain when the header is incomplete, so a later comparison with an expected
  // count fails instead of matching by accident.
  int numLines = -1, k = -1, s = -1;
  std::vector<std::vector<int>> rows;
};

// Checks the format while it parses. The checks are EXPECTs, so a malformed file is reported and
// parsing goes on; callers must assert the line count before they index rows.
ResultFile ParseResultFile(const std::string& contents) {
  ResultFile file;
  std::vector<std::string> lines;
  size_t start = 0;
  // Searching for line feeds, unlike getline, shows whether the last line is terminated: start
  // reaches the end of the contents only if nothing follows the last line feed.
  for (size_t end; (end = contents.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(contents.substr(start, end - start));
  EXPECT_EQ(start, contents.size()) << "the last line must end with a line feed";
  // Guards the three header reads below, since the EXPECT above does not stop the function.
  if (lines.size() < 3) return file;
  file.numLines = std::stoi(lines[0]), file.k = std::stoi(lines[1]), file.s = std::stoi(lines[2]);
  EXPECT_EQ(static_cast<int>(lines.size()) - 3, file.numLines);
  for (size_t i = 3; i < lines.size(); ++i) {
    std::vector<int> row;
    std::string expectedLine;
    std::istringstream values(lines[i]);
    // Rebuilds the line from the parsed numbers. Comparing it with the original catches a doubled
    // or missing blank, and also a token that is no number, because reading stops there and the
    // rebuilt line comes out shorter. With k = 0 both are empty.
    for (int value; values >> value;) row.push_back(value), expectedLine += std::to_string(value) + " ";
    EXPECT_EQ(lines[i], expectedLine) << "each value followed by one blank";
    EXPECT_EQ(static_cast<int>(row.size()), file.k);
    for (int value : row) EXPECT_TRUE(value >= 0 && value < file.s) << value;
    file.rows.push_back(row);
  }
  return file;
}

// Shares its name with the global type from the test support, so that one has to be written
// ::ProgramRun inside this namespace.
struct ProgramRun {
  ::ProgramRun result;
  ResultFile usage, basis;
};

// The caller owns the directory, so it can still list it or read the raw files after the run. Both
// result files are parsed whatever the exit status was, which makes this helper fit only for runs
// expected to succeed.
ProgramRun RunOnData(const char* program, const TemporaryDirectory& directory, const std::string& data, const std::string& k) {
  ProgramRun run;
  const std::string dataFile = directory.Write("data.txt", data);
  run.result = RunProgram(program, {"-s", dataFile, "-k", k, "-D", directory.File("usage.txt"), "-b", directory.File("basis.txt")});
  run.usage = ParseResultFile(TemporaryDirectory::Read(directory.File("usage.txt")));
  run.basis = ParseResultFile(TemporaryDirectory::Read(directory.File("basis.txt")));
  return run;
}

// The round lines: 20 of them, the first marked, the marks on strict improvements only, and the
// final line without a line end carrying the best objective. Returns that objective's text.
std::string CheckStandardOutput(const std::string& output) {
  EXPECT_FALSE(output.empty());
  EXPECT_NE(output.back(), '\n') << "the final line has no line end";
  const std::vector<std::string> lines = SplitLines(output);
  EXPECT_EQ(lines.size(), 21u);
  if (lines.size() != 21) return "";
  // regex_match must cover the whole line, so stray text before or after fails. The third group is
  // optional, and its matched flag tells whether the mark was printed.
  const std::regex roundLine(R"(Iteration (\d+): (\S+)( \(best so far\))?)");
  double best = 0;
  std::string bestText;
  for (int i = 0; i < 20; ++i) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(lines[i], match, roundLine)) << lines[i];
    EXPECT_EQ(match[1].str(), std::to_string(i));
    const double objective = std::stod(match[2].str());
    // Round 0 improves by definition, so the starting value of best is not used. Equal objectives
    // do not improve: for 5, 5, 4 only rounds 0 and 2 may carry the mark.
    const bool improves = i == 0 || objective < best;
    EXPECT_EQ(match[3].matched, improves) << lines[i];
    // The text is kept beside the number so that the closing line can be compared character for
    // character, without formatting the value again.
    if (improves) best = objective, bestText = match[2].str();
  }
  EXPECT_EQ(lines[20], "Done: best result=" + bestText);
  return bestText;
}

TEST(LevelProgram, WritesRoundLinesAndResultFilesThatReproduceTheObjective) {
  const std::string data = "6 5 4\n0 1 2 3 0\n3 3 0 0 1\n0 1 2 3 1\n2 2 2 2 2\n1 0 3 0 1\n3 3 1 0 0\n";
  // The same matrix as in the text above without its header "6 5 4" (rows, columns, number of
  // values); the two must be changed together.
  const int values[6][5] = {{0, 1, 2, 3, 0}, {3, 3, 0, 0, 1}, {0, 1, 2, 3, 1}, {2, 2, 2, 2, 2}, {1, 0, 3, 0, 1}, {3, 3, 1, 0, 0}};
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    TemporaryDirectory directory;
    const ProgramRun run = RunOnData(program, directory, data, "2");
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.result.standardError, "");
    const std::string bestText = CheckStandardOutput(run.result.standardOutput);
    // These two are assertions because the loops below index six usage rows and five basis rows.
    // The basis file has one line per data column, since it holds the transposed basis.
    ASSERT_EQ(run.usage.numLines, 6);
    ASSERT_EQ(run.basis.numLines, 5);
    EXPECT_EQ(run.usage.k, 2);
    EXPECT_EQ(run.usage.s, 4);
    EXPECT_EQ(run.basis.k, 2);
    EXPECT_EQ(run.basis.s, 4);
    // The written factorization must be the one whose objective was reported.
    int error = 0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 5; ++j) {
        // Max-min product of one usage row and one basis line. Usage (3, 1) with basis (2, 3)
        // gives max(min(3, 2), min(1, 3)) = 2.
        int reconstructed = 0;
        for (int l = 0; l < 2; ++l) reconstructed = std::max(reconstructed, std::min(run.usage.rows[i][l], run.basis.rows[j][l]));
        error += std::abs(reconstructed - values[i][j]);
      }
    // The divisor is s - 1 = 3, written as a double to avoid integer division.
    EXPECT_EQ(FormatObjective(error / 3.0), bestText);
    EXPECT_EQ(directory.List(), "basis.txt data.txt usage.txt ") << "no temporary file may remain";
  }
}

TEST(LevelProgram, NoFactorsAndAllZeroData) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    {
      // k = 0: every round reconstructs nothing; objective = sum of the data / (s - 1) = 9 / 2.
      TemporaryDirectory directory;
      // The input stands on one line without a line feed, so this run also covers free spacing and
      // an unterminated end.
      const ProgramRun run = RunOnData(program, directory, "2 3 3 0 2 1 2 2 2", "0");
      EXPECT_EQ(run.result.exitStatus, 0);
      std::string expected;
      // All rounds tie at 4.5, and a tie is not an improvement, so only round 0 is marked.
      for (int i = 0; i < 20; ++i) expected += "Iteration " + std::to_string(i) + ": 4.5" + (i == 0 ? " (best so far)\n" : "\n");
      EXPECT_EQ(run.result.standardOutput, expected + "Done: best result=4.5");
      // After the header 2, 0, 3 there is still one line per row, each empty because there are no
      // factors. The basis file likewise has three empty lines.
      EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), "2\n0\n3\n\n\n");
      EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), "3\n0\n3\n\n\n\n");
    }
    {
      TemporaryDirectory directory;
      const ProgramRun run = RunOnData(program, directory, "3 2 5\n0 0\n0 0\n0 0\n", "1");
      EXPECT_EQ(run.result.exitStatus, 0);
      // With zero data the error is already 0 before any factor entry is raised, so the factors
      // stay zero and every round prints the objective as plain "0".
      EXPECT_EQ(CheckStandardOutput(run.result.standardOutput), "0");
      EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), "3\n1\n5\n0 \n0 \n0 \n");
      EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), "2\n1\n5\n0 \n0 \n");
    }
  }
}

TEST(LevelProgram, OptionsAreReadLikeGetoptAndAtoi) {
  // Each entry is appended to otherwise complete options. The k in the usage file's header shows
  // how the text was read; the "x" case succeeds because k = 0 is a valid run.
  const struct { std::vector<std::string> kArguments; int expectedK; } cases[] = {
      {{"-k", "2x"}, 2},          // digits up to the first other character
      {{"-k", "x"}, 0},           // no digits give 0
      {{"-k", " +1"}, 1},         // leading blanks and a sign
      {{"-k", "3", "-k", "1"}, 1},  // the last value counts
  };
  for (const char* program : kPrograms) {
    for (const auto& c : cases) {
      TemporaryDirectory directory;
      const std::string dataFile = directory.Write("data.txt", "3 2 2 1 0 0 1 1 1");
      // The operand sits between options on purpose: -s and -D after it must still be recognized.
      // Putting -b first shows that the order of the options is free.
      std::vector<std::string> arguments = {"-b", directory.File("basis.txt"), "ignored-operand", "-s", dataFile, "-D", directory.File("usage.txt")};
      arguments.insert(arguments.end(), c.kArguments.begin(), c.kArguments.end());
      const ::ProgramRun result = RunProgram(program, arguments);
      EXPECT_EQ(result.exitStatus, 0) << program << " " << c.kArguments.back() << ": " << result.standardError;
      EXPECT_EQ(ParseResultFile(TemporaryDirectory::Read(directory.File("usage.txt"))).k, c.expectedK) << program;
    }
  }
}

TEST(LevelProgram, UnwritableStandardOutputFailsTheRunButKeepsTheResultFiles) {
  for (const char* program : kPrograms) {
    TemporaryDirectory directory;
    const std::string dataFile = directory.Write("data.txt", "2 2 2 1 0 0 1");
    // Writes to /dev/full fail with a "no space" error on Linux, which produces an output failure
    // without filling a disk.
    const ::ProgramRun result = RunProgram(
        program, {"-s", dataFile, "-k", "1", "-D", directory.File("usage.txt"), "-b", directory.File("basis.txt")}, {.standardOutputPath = "/dev/full"});
    EXPECT_EQ(result.exitStatus, 1) << program;
    EXPECT_EQ(result.standardError, BaseName(program) + ": cannot write the round lines to standard output\n");
    // Both files must be complete although the run failed, so losing the round lines does not cost
    // the user the result.
    EXPECT_EQ(ParseResultFile(TemporaryDirectory::Read(directory.File("usage.txt"))).numLines, 2);
    EXPECT_EQ(ParseResultFile(TemporaryDirectory::Read(directory.File("basis.txt"))).numLines, 2);
  }
}

TEST(LevelProgram, HelpGoesToStandardOutput) {
  for (const char* program : kPrograms) {
    const ::ProgramRun result = RunProgram(program, {"-h"});
    EXPECT_EQ(result.exitStatus, 0);
    // rfind with position 0 can match only at the start, which makes this a prefix test; further
    // help text may follow the first line.
    EXPECT_EQ(result.standardOutput.rfind("Usage: " + BaseName(program) + " -s DATA_FILE -k NUM_FACTORS -D USAGE_FILE -b BASIS_FILE\n", 0), 0u)
        << result.standardOutput;
    EXPECT_EQ(result.standardError, "");
  }
}

// Every fault: one line on standard error naming it, the right exit status, nothing on standard
// output (no round ran), and neither result file created nor an existing one touched.
TEST(LevelProgram, FaultsAreReportedBeforeAnyRoundAndLeaveNoFile) {
  // Status 2 stands for option errors, 1 for all other faults. Several size cases have zero
  // columns, so no data values are needed and only the header and k reach the limit: 1000000000
  // rows by 1000 factors at 4 bytes each are 4000000000000 bytes. The 50000 by 50000 case has a
  // largest possible error of 2500000000, above 2147483647.
  const struct {
    const char* name;
    std::string data;              // contents of data.txt
    std::vector<std::string> arguments;  // DATA, USAGE and BASIS stand for the paths
    int exitStatus;
    std::string message;           // must occur in the line after "<program>: "
  } cases[] = {
      {"missing -s", "1 1 2 0", {"-k", "1", "-D", "USAGE", "-b", "BASIS"}, 2, "missing option -s DATA_FILE"},
      {"missing -k", "1 1 2 0", {"-s", "DATA", "-D", "USAGE", "-b", "BASIS"}, 2, "missing option -k NUM_FACTORS"},
      {"missing -D", "1 1 2 0", {"-s", "DATA", "-k", "1", "-b", "BASIS"}, 2, "missing option -D USAGE_FILE"},
      {"missing -b", "1 1 2 0", {"-s", "DATA", "-k", "1", "-D", "USAGE"}, 2, "missing option -b BASIS_FILE"},
      {"missing all", "1 1 2 0", {}, 2,
       "missing options -s DATA_FILE (the input data file), -k NUM_FACTORS (the number of factors), -D USAGE_FILE (the usage result "
       "file), -b BASIS_FILE (the basis result file)"},
      {"no data file", "1 1 2 0", {"-s", "DATA.missing", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1, "cannot open data file"},
      {"short header", "2 2", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1, "ends before its header is complete"},
      {"short data", "2 2 3 0 1 2", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1, "ends after 3 of its 4 data values"},
      {"malformed value", "2 2 3 0 1 x 2", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1, "expected an integer"},
      {"value too large", "2 2 3 0 1 3 2", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1, "value 3 at row 2, column 1 is outside 0..2"},
      {"negative value", "1 2 3 -1 0", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1, "value -1 at row 1, column 1"},
      {"no rows", "0 2 3", {"-s", "DATA", "-k", "0", "-D", "USAGE", "-b", "BASIS"}, 1, "the number of rows n is 0"},
      {"one value only", "2 2 1 0 0 0 0", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1, "the number of discrete values s is 1"},
      {"negative k", "2 2 3 0 1 2 0", {"-s", "DATA", "-k", "-1", "-D", "USAGE", "-b", "BASIS"}, 1, "the number of factors k is -1"},
      {"k above n", "2 2 3 0 1 2 0", {"-s", "DATA", "-k", "3", "-D", "USAGE", "-b", "BASIS"}, 1, "the number of factors k is 3"},
      {"huge header without values", "20000000 5 2", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1,
       "ends after 0 of its 100000000 data values (20000000 rows of 5)"},
      {"error sum past 32 bits", "50000 50000 2", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "BASIS"}, 1, "must be below 2147483647"},
      {"factor vector past 32 bits", "2147483647 0 3", {"-s", "DATA", "-k", "2000000000", "-D", "USAGE", "-b", "BASIS"}, 1,
       "a factor vector of k·(s-1) = 2000000000·2 = 4000000000 bits"},
      {"usage matrix past the byte limit", "1000000000 0 2", {"-s", "DATA", "-k", "1000", "-D", "USAGE", "-b", "BASIS"}, 1,
       "the usage matrix would take 4000000000000 bytes"},
      {"mask tables past the byte limit", "1000 0 201", {"-s", "DATA", "-k", "1000", "-D", "USAGE", "-b", "BASIS"}, 1,
       "the value masks for k = 1000 factors and s = 201 values"},
      {"usage file in a missing directory", "1 1 2 0", {"-s", "DATA", "-k", "1", "-D", "USAGE.dir/x", "-b", "BASIS"}, 1,
       "cannot create result file"},
      {"basis file is a directory", "1 1 2 0", {"-s", "DATA", "-k", "1", "-D", "USAGE", "-b", "."}, 1, "cannot create result file '"},
  };
  for (const char* program : kPrograms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.name);
      TemporaryDirectory directory;
      const std::string dataFile = directory.Write("data.txt", c.data);
      // An old usage file is put in place while the basis file is left absent, so one run can show
      // both that nothing is overwritten and that nothing is created.
      directory.Write("usage.txt", "old usage");
      std::vector<std::string> arguments;
      // Taken by value because the placeholders are replaced in place, and the table is used again
      // for the second program.
      for (std::string argument : c.arguments) {
        for (const auto& [token, path] : {std::pair<std::string, std::string>{"DATA", dataFile},
                                          {"USAGE", directory.File("usage.txt")}, {"BASIS", directory.File("basis.txt")}}) {
          // Only the leading token is replaced and the rest is kept, so "DATA.missing" becomes a
          // path beside the data file and "USAGE.dir/x" a path in a directory that does not exist.
          if (argument.rfind(token, 0) == 0) argument = path + argument.substr(token.size());
        }
        // Names the test's own directory as the basis file, a path that exists but cannot become a
        // regular file.
        if (argument == ".") argument = directory.path;
        arguments.push_back(argument);
      }
      const ::ProgramRun result = RunProgram(program, arguments);
      EXPECT_EQ(result.exitStatus, c.exitStatus);
      EXPECT_EQ(result.standardOutput, "");
      // An option error is followed by the usage hint; every other fault is one line.
      const std::vector<std::string> lines = SplitLines(result.standardError);
      // Must stop on failure, since the checks below index the lines.
      ASSERT_EQ(lines.size(), c.exitStatus == 2 ? 2u : 1u) << result.standardError;
      if (c.exitStatus == 2) {
        EXPECT_EQ(lines[1], UsageHint(program));
      }
      EXPECT_EQ(lines[0].rfind(BaseName(program) + ": ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
      // In the last case only the basis path is bad, yet the usage file must stay as it was:
      // neither file may be replaced before both are known to be creatable.
      EXPECT_EQ(directory.List(), "data.txt usage.txt ");
      EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), "old usage");
    }
  }
}

TEST(LevelProgram, OptionErrorsGetTheParsersDiagnosticAndAUsageHint) {
  for (const char* program : kPrograms) {
    // The first list is complete apart from the unknown -e; the second ends in -k without its
    // value. Status 2 shows that the options are rejected before the data file "d" matters.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-e", "-s", "d", "-k", "1", "-D", "u", "-b", "b"},
                                                      std::vector<std::string>{"-s", "d", "-D", "u", "-b", "b", "-k"}}) {
      const ::ProgramRun result = RunProgram(program, arguments);
      EXPECT_EQ(result.exitStatus, 2) << program;
      EXPECT_EQ(result.standardOutput, "");
      const std::vector<std::string> lines = SplitLines(result.standardError);
      ASSERT_EQ(lines.size(), 2u) << result.standardError;
      // One check serves both argument lists, so it accepts either of the two getopt messages.
      EXPECT_TRUE(lines[0].find("invalid option -- 'e'") != std::string::npos ||
                  lines[0].find("option requires an argument -- 'k'") != std::string::npos)
          << lines[0];
      EXPECT_EQ(lines[1], UsageHint(program));
    }
  }
}

}  // namespace
