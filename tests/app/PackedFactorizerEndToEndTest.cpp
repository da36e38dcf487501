/**
 * @file PackedFactorizerEndToEndTest.cpp
 * @brief Both builds of packed-factorizer end to end: formats, options and every fault.
 *
 * The built programs, run as a user runs them: output and result files byte for byte on inputs
 * whose result does not depend on the random draws, the option rules, and every input or output
 * fault with its message, exit status and untouched result files. Every test runs both builds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/input/DataInputTestSupport.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// The test parameter is the path of the program to run. Every test gets its own temporary
// directory, so files left by one test cannot satisfy another.
class PackedFactorizer : public testing::TestWithParam<const char*> {
 protected:
  // The program starts inside the temporary directory, so arguments can name files relatively and
  // whatever it creates there shows up in the directory listing.
  ProgramRun Run(const std::vector<std::string>& arguments) { return RunProgram(GetParam(), arguments, {.workingDirectory = directory.path}); }
  /// The name messages start with: the executable's file name.
  static std::string ProgramName() {
    const std::string path = GetParam();
    // For a path without a slash, rfind returns npos, and npos + 1 wraps to 0, which keeps the
    // whole string.
    return path.substr(path.rfind('/') + 1);
  }
  TemporaryDirectory directory;
};

/// 20 round lines, each with the same objective, only the first marked, then the final line.
std::string RoundLinesWithEqualObjectives(const std::string& objective) {
  std::string lines;
  // Just round 0 carries the mark, because a later round that merely equals the best objective
  // does not improve on it.
  for (int i = 0; i < 20; ++i) lines += "Iteration " + std::to_string(i) + ": " + objective + (i == 0 ? " (best so far)" : "") + "\n";
  return lines + "Done: best result=" + objective + "\n";
}

// Both result files share one layout: a line each for the row count, k and s, then one line per
// row with k values, each followed by a space. Usage has n rows and basis has m, so with k = 0 the
// value lines are empty but still present.
TEST_P(PackedFactorizer, WritesResultsByteForByte) {
  struct Case {
    const char* what;
    const char* data;
    std::vector<std::string> options;
    const char* objective;
    const char* usageFile;
    const char* basisFile;
  };
  // With k = 0 nothing is approximated and the objective is the sum of the values over s-1: the
  // first case gives (1 + 2 + 0 + 2 + 2 + 0) / 2 = 3.5, and 6 5 4 with s = 7 gives 15 / 6 = 2.5.
  // The two all-ones cases differ in -e alone, which moves the usage values from 1 to s-1 = 2
  // while the basis stays at 1.
  const Case cases[] = {
      {"k = 0: sum of the values over s-1, empty value lines", "3 2 3\n1 2\n0 2\n2 0\n", {"-k", "0"}, "3.5",
       "3\n0\n3\n\n\n\n", "2\n0\n3\n\n\n"},
      {"all-zero data", "2 3 4\n0 0 0\n0 0 0\n", {"-k", "2"}, "0", "2\n2\n4\n0 0 \n0 0 \n", "3\n2\n4\n0 0 \n0 0 \n0 0 \n"},
      {"equal rows: every draw gives the same basis", "3 4 3\n0 2 1 2\n0 2 1 2\n0 2 1 2\n", {"-k", "1"}, "0",
       "3\n1\n3\n2 \n2 \n2 \n", "4\n1\n3\n0 \n2 \n1 \n2 \n"},
      {"all numbers on one line read the same", "3 4 3 0 2 1 2 0 2 1 2 0 2 1 2", {"-k", "1"}, "0",
       "3\n1\n3\n2 \n2 \n2 \n", "4\n1\n3\n0 \n2 \n1 \n2 \n"},
      {"usage may stop below s-1 without -e", "2 3 3\n1 1 1\n1 1 1\n", {"-k", "1"}, "0", "2\n1\n3\n1 \n1 \n",
       "3\n1\n3\n1 \n1 \n1 \n"},
      {"-e: usage values are 0 or s-1", "2 3 3\n1 1 1\n1 1 1\n", {"-k", "1", "-e"}, "0", "2\n1\n3\n2 \n2 \n",
       "3\n1\n3\n1 \n1 \n1 \n"},
      {"k = n = 1: the single row is its own basis", "1 4 5\n4 0 3 1\n", {"-k", "1"}, "0", "1\n1\n5\n4 \n",
       "4\n1\n5\n4 \n0 \n3 \n1 \n"},
      {"objective in general notation", "1 3 7\n6 5 4\n", {"-k", "0"}, "2.5", "1\n0\n7\n\n", "3\n0\n7\n\n\n\n"},
      {"anything after the n·m-th value is ignored", "1 3 7\n6 5 4 9 junk\n", {"-k", "0"}, "2.5", "1\n0\n7\n\n", "3\n0\n7\n\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory, so from the second case on the program must replace the data
    // of existing result files completely.
    directory.Write("data.txt", c.data);
    std::vector<std::string> arguments = {"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.standardOutput, RoundLinesWithEqualObjectives(c.objective));
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), c.usageFile);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), c.basisFile);
    // The full listing also shows that no additional file is left behind.
    EXPECT_EQ(directory.List(), "basis.txt data.txt usage.txt ");
  }
}

// The values in the other tests are too small to reach the exponent form. Here the sum 1200 · 1000
// is divided by s-1 = 1. Without -D and -b the run is judged by its standard output.
TEST_P(PackedFactorizer, LargeObjectivesUseScientificNotation) {
  // k = 0 and 1200 × 1000 ones: objective 1200000, printed as 1.2e+06.
  std::string data = "1200 1000 2\n";
  for (int i = 0; i < 1200; ++i) {
    for (int j = 0; j < 1000; ++j) data += "1 ";
    data += "\n";
  }
  directory.Write("data.txt", data);
  const ProgramRun run = Run({"-s", "data.txt", "-k", "0"});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, RoundLinesWithEqualObjectives("1.2e+06"));
}

TEST_P(PackedFactorizer, OptionsInAnyOrderRepeatedOrAbsent) {
  directory.Write("data.txt", "3 4 3\n0 2 1 2\n0 2 1 2\n0 2 1 2\n");
  // A valid but different input. Reading it instead of data.txt would change the dimensions in the
  // result files.
  directory.Write("other.txt", "1 1 2\n1\n");
  const std::string expectedUsage = "3\n1\n3\n2 \n2 \n2 \n", expectedBasis = "4\n1\n3\n0 \n2 \n1 \n2 \n";
  // The second order repeats -s, -k and -D, and the last value of each must win: k = 7 would
  // exceed the rows of either file, and elsewhere.txt must not appear. The third attaches values
  // to their options and puts plain words between them, which must be skipped without ending
  // option parsing.
  const std::vector<std::vector<std::string>> orders = {
      {"-b", "basis.txt", "-D", "usage.txt", "-k", "1", "-s", "data.txt"},
      {"-s", "other.txt", "-k", "7", "-D", "elsewhere.txt", "-s", "data.txt", "-k", "1", "-D", "usage.txt", "-b", "basis.txt"},
      {"ignored", "-sdata.txt", "-k1", "also-ignored", "-Dusage.txt", "-bbasis.txt"},
  };
  for (const auto& arguments : orders) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1] + " ...");
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, RoundLinesWithEqualObjectives("0"));
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), expectedUsage);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), expectedBasis);
    // An overridden -D that still created its file would show up here as elsewhere.txt.
    EXPECT_EQ(directory.List(), "basis.txt data.txt other.txt usage.txt ");
    // Removing the results makes the next run create its own; otherwise stale files with the same
    // contents would let it pass.
    std::remove(directory.File("usage.txt").c_str());
    std::remove(directory.File("basis.txt").c_str());
  }
  {
    SCOPED_TRACE("-D without -b");
    // Each result file is optional on its own. The listing proves that leaving out -b creates no
    // basis file under some default name.
    const ProgramRun run = Run({"-s", "data.txt", "-k", "1", "-D", "usage.txt"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, RoundLinesWithEqualObjectives("0"));
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), expectedUsage);
    EXPECT_EQ(directory.List(), "data.txt other.txt usage.txt ");
    std::remove(directory.File("usage.txt").c_str());
  }
  {
    SCOPED_TRACE("-b without -D");
    const ProgramRun run = Run({"-s", "data.txt", "-k", "1", "-b", "basis.txt"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), expectedBasis);
    EXPECT_EQ(directory.List(), "basis.txt data.txt other.txt ");
    std::remove(directory.File("basis.txt").c_str());
  }
  {
    SCOPED_TRACE("no result file at all");
    // The rounds still run and report their objectives when nothing is to be saved.
    const ProgramRun run = Run({"-k", "1", "-s", "data.txt"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, RoundLinesWithEqualObjectives("0"));
    EXPECT_EQ(directory.List(), "data.txt other.txt ");
  }
}

// As with atoi, leading white space and a sign are accepted, reading stops at the first character
// that is no digit, and text without a leading number counts as 0. So 3x gives 3, 1e5 gives 1 and
// abc gives 0, all within the n = 4 rows allowed.
TEST_P(PackedFactorizer, NumberOfFactorsIsReadAsAtoiReadsIt) {
  directory.Write("data.txt", "4 2 2\n0 0\n0 0\n0 0\n0 0\n");
  // The second member is the usage line expected for one row. The data is all zeros, so the line
  // holds one 0 per factor.
  const std::pair<const char*, const char*> cases[] = {{"3x", "0 0 0 \n"}, {" +2", "0 0 \n"}, {"abc", "\n"}, {"1e5", "0 \n"}, {"", "\n"}};
  for (auto [text, valueLine] : cases) {
    SCOPED_TRACE(std::string("-k '") + text + "'");
    const ProgramRun run = Run({"-s", "data.txt", "-D", "usage.txt", "-k", text});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    // The expected k is the number of zeros in the line: "0 0 0 \n" yields 3, a bare line break
    // yields 0.
    const std::string k = std::to_string(std::count(valueLine, valueLine + std::strlen(valueLine), '0'));
    const std::string line = valueLine;
    // The value line appears four times, once for each data row.
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), "4\n" + k + "\n2\n" + line + line + line + line);
  }
}

TEST_P(PackedFactorizer, ReportsStandardOutputThatCannotBeWritten) {
  directory.Write("data.txt", "1 1 2\n1\n");
  // A shell is needed for the redirection to /dev/full, where every write fails for lack of space.
  // exec replaces the shell with the program, so the exit status seen is the program's own, and
  // the single quotes keep a path with spaces in one piece.
  const ProgramRun run = RunProgram("/bin/sh", {"-c", std::string("exec '") + GetParam() + "' -s data.txt -k 1 -D usage.txt >/dev/full"},
                                    {.workingDirectory = directory.path});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.standardError, ProgramName() + ": cannot write the round lines to standard output\n");
  // Failing to print the rounds must not cost the user the result file, even though the exit
  // status reports the error.
  EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), "1\n1\n2\n1 \n") << "the results are still complete";
}

TEST_P(PackedFactorizer, HelpGoesToStandardOutput) {
  const ProgramRun run = Run({"-h"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardError, "");
  // rfind with start position 0 can match only at the very beginning, so this tests that the help
  // text starts with the usage line.
  EXPECT_EQ(run.standardOutput.rfind("Usage: " + ProgramName() + " -s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] [-b BASIS_FILE] [-e]\n", 0), 0u)
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("-e, --binary-usage "), std::string::npos);
}

// Every fault: its exact line on standard error, its exit status, nothing on standard output,
// no result file created and an existing one left untouched.
TEST_P(PackedFactorizer, RejectsEveryFaultBeforeTheRounds) {
  // The program name in this text is a placeholder that the loop below replaces with the name of
  // the build under test.
  const std::string usageHint =
      "usage: packed-factorizer -s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] [-b BASIS_FILE] [-e] (-h for help)\n";
  // Mistakes in the options themselves end with status 2 and the usage hint. Faults in the data,
  // in the range of k or in a result file end with status 1 and no hint.
  struct Case {
    const char* what;
    const char* data;  // contents of data.txt, or nullptr for none
    std::vector<std::string> arguments;
    int exitStatus;
    std::string message;  // "@DATA@" stands for the data file's path as given
  };
  const Case cases[] = {
      {"missing -s", "1 1 2\n0\n", {"-k", "1"}, 2, "missing option -s DATA_FILE (the input data file)\n" + usageHint},
      {"missing -k", "1 1 2\n0\n", {"-s", "@DATA@"}, 2, "missing option -k NUM_FACTORS (the number of factors)\n" + usageHint},
      {"unknown option", "1 1 2\n0\n", {"-s", "@DATA@", "-k", "1", "-x"}, 2, "invalid option -- 'x'\n" + usageHint},
      {"option without its argument", "1 1 2\n0\n", {"-s", "@DATA@", "-k"}, 2, "option requires an argument -- 'k'\n" + usageHint},
      {"data file missing", nullptr, {"-s", "@DATA@", "-k", "1"}, 1, "cannot open data file '@DATA@': No such file or directory\n"},
      {"header incomplete", "2 2\n", {"-s", "@DATA@", "-k", "1"}, 1,
       "data file '@DATA@' ends before its header is complete: the number of discrete values s is missing (the file starts with n, m and s)\n"},
      {"file ends early", "2 2 2\n0 1\n1\n", {"-s", "@DATA@", "-k", "1"}, 1,
       "data file '@DATA@' ends after 3 of its 4 data values (2 rows of 2); the value at row 2, column 2 is missing\n"},
      {"token that is no integer", "2 2 2\n0 x\n1 1\n", {"-s", "@DATA@", "-k", "1"}, 1,
       "data file '@DATA@', line 2: expected an integer (data value at row 1, column 2), found 'x'\n"},
      {"value outside 0..s-1", "2 2 2\n0 1\n2 1\n", {"-s", "@DATA@", "-k", "1"}, 1,
       "data file '@DATA@', line 3: value 2 at row 2, column 1 is outside 0..1\n"},
      {"negative value", "2 2 3\n0 1\n-1 1\n", {"-s", "@DATA@", "-k", "1"}, 1,
       "data file '@DATA@', line 3: value -1 at row 2, column 1 is outside 0..2\n"},
      {"n < 1", "0 2 2\n", {"-s", "@DATA@", "-k", "0"}, 1, "data file '@DATA@': the number of rows n is 0; it must be at least 1\n"},
      {"m < 0", "2 -1 2\n", {"-s", "@DATA@", "-k", "0"}, 1, "data file '@DATA@': the number of columns m is -1; it must not be negative\n"},
      {"s < 2", "2 2 1\n0 0 0 0\n", {"-s", "@DATA@", "-k", "1"}, 1,
       "data file '@DATA@': the number of discrete values s is 1; it must be at least 2\n"},
      {"k < 0", "2 2 2\n0 1\n1 1\n", {"-s", "@DATA@", "-k", "-1"}, 1,
       "the number of factors k is -1; it must lie between 0 and the number of data rows n = 2\n"},
      {"k > n", "2 2 2\n0 1\n1 1\n", {"-s", "@DATA@", "-k", "3"}, 1,
       "the number of factors k is 3; it must lie between 0 and the number of data rows n = 2\n"},
      {"k beyond int", "2 2 2\n0 1\n1 1\n", {"-s", "@DATA@", "-k", "99999999999"}, 1,
       "the number of factors k is 2147483647; it must lie between 0 and the number of data rows n = 2\n"},
      // Totals past 2^31 are no limit (64-bit error sums): such a header is only held against the file.
      {"n·m·(s-1) past 2^31-1, file too short", "65536 32768 2\n", {"-s", "@DATA@", "-k", "0"}, 1,
       "data file '@DATA@' ends after 0 of its 2147483648 data values (65536 rows of 32768); the value at row 1, column 1 is missing\n"},
      {"packed vector of length n past 32-bit bit positions", "1 0 2147483647\n", {"-s", "@DATA@", "-k", "0"}, 1,
       "data file '@DATA@': the problem is too large: a packed vector of n = 1 values with s = 2147483647 takes 2147483646 bits, more than the limit of 2147483584\n"},
      {"many short rows: data matrix past 2^31-1 bytes, file too short", "134217728 1 2\n", {"-s", "@DATA@", "-k", "0"}, 1,
       "data file '@DATA@' ends after 0 of its 134217728 data values (134217728 rows of 1); the value at row 1, column 1 is missing\n"},
      {"transposed data matrix past 2^31-1 bytes, file too short", "2 1073741823 2\n", {"-s", "@DATA@", "-k", "0"}, 1,
       "data file '@DATA@' ends after 0 of its 2147483646 data values (2 rows of 1073741823); the value at row 1, column 1 is missing\n"},
      {"transposed usage matrix past 2^31-1 bytes, file too short", "100000 1 5\n", {"-s", "@DATA@", "-k", "50000"}, 1,
       "data file '@DATA@' ends after 0 of its 100000 data values (100000 rows of 1); the value at row 1, column 1 is missing\n"},
      {"value masks past 2^31-1 bytes", "1 1 200000\n", {"-s", "@DATA@", "-k", "0"}, 1,
       "data file '@DATA@': the problem is too large: the row value masks would take 5001600000 bytes, more than the limit of 2147483647\n"},
      {"a huge header with no values is caught before allocating", "20000000 5 2\n", {"-s", "@DATA@", "-k", "1"}, 1,
       "data file '@DATA@' ends after 0 of its 100000000 data values (20000000 rows of 5); the value at row 1, column 1 is missing\n"},
      {"usage file in a missing directory", "1 1 2\n0\n", {"-s", "@DATA@", "-k", "1", "-D", "no-such-dir/u.txt"}, 1,
       "cannot create result file 'no-such-dir/u.txt': No such file or directory\n"},
      {"basis file is a directory", "1 1 2\n0\n", {"-s", "@DATA@", "-k", "1", "-b", "."}, 1, "cannot create result file '.': Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory per case keeps the final listing exact and the old usage file unmodified by
    // earlier cases.
    TemporaryDirectory work;
    const std::string dataFile = work.File("data.txt");
    // With a null pointer no data file is written, which is how the missing-file case arises.
    if (c.data != nullptr) work.Write("data.txt", c.data);
    // This file must survive with its contents, while basis.txt does not exist beforehand and must
    // not be created. Together they cover both ways a failing run could touch results.
    work.Write("usage.txt", "previous usage\n");
    // Result files are named for every fault, first, so that a case can end in a bare option;
    // a case that names its own result file overrides them.
    std::vector<std::string> arguments = {"-D", "usage.txt", "-b", "basis.txt"};
    for (const std::string& argument : c.arguments) arguments.push_back(argument == "@DATA@" ? dataFile : argument);
    const ProgramRun run = RunProgram(GetParam(), arguments, {.workingDirectory = work.path});
    std::string expected = c.message;
    // The search resumes behind the inserted path, so the path's own text is never searched for
    // the marker.
    for (size_t at = expected.find("@DATA@"); at != std::string::npos; at = expected.find("@DATA@", at + dataFile.size())) {
      expected.replace(at, 6, dataFile);
    }
    size_t at = 0;
    // The pattern ends in a space but 17 characters are replaced, so the space stays. Moving past
    // the inserted name is essential: for a build named packed-factorizer the search would
    // otherwise find the same place again and never end.
    while ((at = expected.find("packed-factorizer ", at)) != std::string::npos) {
      expected.replace(at, 17, ProgramName());
      at += ProgramName().size();
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.standardError, ProgramName() + ": " + expected);
    // Empty output shows that the fault was found before any round line was printed.
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(TemporaryDirectory::Read(work.File("usage.txt")), "previous usage\n");
    EXPECT_EQ(work.List(), c.data != nullptr ? "data.txt usage.txt " : "usage.txt ");
  }
}

// n = 100000 rows: element tables that held whole vectors per element would take about 55 GB for
// the length-n layout alone; per-element masks keep the run small.
TEST_P(PackedFactorizer, LongVectorsRunInLittleMemory) {
  // The file holds 2,000,000 values, but the matrices pack each into s-1 = 4 bits.
  const int32_t n = 100000, m = 20, s = 5;
  std::mt19937 generator(3);
  std::string data = std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(s) + "\n";
  // Two characters per value plus room for the header line spare the string repeated regrowth.
  data.reserve(static_cast<size_t>(n) * m * 2 + 32);
  for (int32_t i = 0; i < n; ++i) {
    // A row is its level, 0 to 4, in columns 0, 4, 8, 12 and 16 and zero elsewhere, so all rows
    // are multiples of one pattern and a single factor suits them.
    const int32_t level = static_cast<int32_t>(generator() % s);
    for (int32_t j = 0; j < m; ++j) {
      // Adding to '0' gives the right digit only while s is at most 10.
      data += static_cast<char>('0' + (j % 4 == 0 ? level : 0));
      data += j + 1 == m ? '\n' : ' ';
    }
  }
  directory.Write("data.txt", data);
  const ProgramRun run = Run({"-s", "data.txt", "-k", "1", "-D", "usage.txt"});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
#if defined(__SANITIZE_ADDRESS__)
  // Shadow memory, red zones and the quarantine of AddressSanitizer make peak memory meaningless.
  (void)run.maxResidentKilobytes;
#else
  EXPECT_LT(run.maxResidentKilobytes, 512 * 1024) << "peak resident memory in kB";
#endif
  // The figure is recorded in sanitizer builds too, where no limit is checked.
  RecordProperty("maxResidentKilobytes", std::to_string(run.maxResidentKilobytes));
  const std::string usage = TemporaryDirectory::Read(directory.File("usage.txt"));
  // The usage values are not compared; three header lines and one line for each of the n rows show
  // that the file is complete.
  EXPECT_EQ(usage.substr(0, 11), "100000\n1\n5\n");
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 3 + n);
}

// Under `ulimit -v 40000` four round workers with their 8 MiB stacks and malloc arenas did not
// fit: the parallel build ended with "Thread creation failed" or "out of memory". It must now
// run with fewer threads and print exactly what the serial build prints.
TEST(PackedFactorizerUnderAddressSpaceLimit, ParallelBuildMatchesSerialBuild) {
#if !PEAK_MEMORY_IS_MEANINGFUL
  GTEST_SKIP() << "sanitizers reserve far more address space than any limit the test could set";
#else
  TemporaryDirectory directory;
  // std::mt19937 yields the same sequence on every platform for a given seed, so the input is
  // reproducible.
  std::mt19937 generator(2);
  std::string data = "60 40 4\n";
  for (int32_t i = 0; i < 60; ++i) {
    for (int32_t j = 0; j < 40; ++j) {
      data += static_cast<char>('0' + generator() % 4);
      data += j + 1 == 40 ? '\n' : ' ';
    }
  }
  directory.Write("data.txt", data);
  std::string outputs[2];
  const char* programs[2] = {PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH};
  for (int32_t p = 0; p < 2; ++p) {
    // ulimit -v counts in units of 1024 bytes, so four stacks of 8 MiB, 32768 units, would use up
    // most of the 40000. The limit set in the shell carries over through exec. Both builds get the
    // same --seed, without which their random draws, and so their outputs, could not be compared.
    const std::string command = std::string("ulimit -v 40000; OMP_NUM_THREADS=4 exec '") + programs[p] +
                                "' --seed 5 -s data.txt -k 3 -D usage.txt";
    const ProgramRun run = RunProgram("/bin/sh", {"-c", command}, {.workingDirectory = directory.path});
    // A failed run ends the test here, since its partial output would make the comparison below
    // meaningless.
    ASSERT_EQ(run.exitStatus, 0) << programs[p] << ": " << run.standardError;
    EXPECT_EQ(run.standardError, "") << programs[p];
    // The usage file is read inside the loop because the second program writes to the same name.
    outputs[p] = run.standardOutput + TemporaryDirectory::Read(directory.File("usage.txt"));
  }
  // Two empty outputs would also be equal, so this first makes sure that the serial build printed
  // its rounds.
  EXPECT_NE(outputs[1].find("(best so far)"), std::string::npos) << outputs[1];
  EXPECT_EQ(outputs[0], outputs[1]);
#endif
}

// Each TEST_P above runs once per path. The suffix function is needed because test names may not
// contain the slashes of a path; it tells the builds apart by the ending -serial.
INSTANTIATE_TEST_SUITE_P(BothBuilds, PackedFactorizer, testing::Values(PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).ends_with("-serial") ? "Serial" : "Parallel";
                         });

}  // namespace
