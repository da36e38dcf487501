/**
 * @file ProgressLineEndToEndTest.cpp
 * @brief The status line of --thorough and --sweep, with standard error on a pseudo-terminal:
 *        drawn in automatic mode on a terminal and when forced, with the stage and the sweep's k;
 *        never on standard output, and the results the same with and without it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"
#include "tests/support/ResultFileText.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

/// A run whose standard error is the slave side of a new pseudo-terminal (what a user's
/// terminal is); standard output goes to a file, so only standard error is a terminal.
struct TerminalRun {
  int exitStatus = -1;
  std::string standardOutput;
  std::string terminal;  ///< everything written to standard error, as the terminal received it
};

TerminalRun RunWithTerminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory) {
  TerminalRun result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string slaveName = ptsname(master);
  const std::string outputPath = directory + "/standard-output.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int input = open("/dev/null", O_RDONLY);
    if (slave < 0 || output < 0 || input < 0 || chdir(directory.c_str()) != 0) _exit(127);
    dup2(input, 0);
    dup2(output, 1);
    dup2(slave, 2);
    close(master);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // Read the master until the child has ended and nothing is left (the terminal's buffer is
  // small, so it is drained while the program runs).
  bool ended = false;
  int status = 0;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        result.terminal.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
    }
    if (ended) break;
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  close(master);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.standardOutput = TemporaryDirectory::Read(outputPath);
  return result;
}

class ProgressLine : public testing::Test {
 protected:
  void SetUp() override {
    // Its thorough round at k = 40 takes about 0.9 s on a quiet machine: the time limits below
    // must cut the thorough runs' rounds.
    std::mt19937 generator(11);
    std::vector<std::vector<int>> data(400, std::vector<int>(90));
    for (auto& row : data)
      for (int& value : row) value = static_cast<int>(generator() % 3);
    directory.Write("data.txt", FormatDataFile(data, 3));
  }
  TemporaryDirectory directory;
};

// Runs longer than the quiet second: the line appears on the terminal without --progress, with
// the thorough stage, and for a sweep with its k; standard output has no trace of it. Every run
// is cut by its time limit (the last line's message): a thorough round here takes about 0.9 s on
// one core with the AVX-512 kernels, so the thorough runs have six rounds to be cut in.
TEST_F(ProgressLine, ThoroughAndSweepShowTheirStageOnATerminal) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* expected;  ///< a regular expression the terminal must contain
  } cases[] = {
      {"thorough, automatic", {"-k", "40", "--thorough", "--rounds", "6", "--time-limit", "2"},
       "\r\033\\[Kround [0-5] of 6: (start pass|search attempt) [0-9]+, error [0-9]+, [0-9.]+ s elapsed"},
      {"thorough search, forced", {"-k", "40", "--thorough", "--rounds", "6", "--time-limit", "1.5", "--progress"},
       "\r\033\\[Kround [0-5] of 6: search attempt [0-9]+, error [0-9]+, [0-9.]+ s elapsed"},
      {"sweep, first step", {"--sweep", "30:60", "--rounds", "1", "--time-limit", "0.5", "--progress"},
       "\r\033\\[Kk=30 of 30\\.\\.60: round 0 of 1: (start pass|search attempt) [0-9]+, error [0-9]+"},
      {"sweep, later step", {"--sweep", "1:60", "--rounds", "1", "--time-limit", "1.5", "--progress"},
       "\r\033\\[Kk=[0-9]+ of 1\\.\\.60: search attempt [0-9]+, error [0-9]+, [0-9.]+ s elapsed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"-s", "data.txt", "--seed", "4"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const TerminalRun run = RunWithTerminal(PACKED_FACTORIZER_SERIAL_PATH, arguments, directory.path);
    EXPECT_EQ(run.exitStatus, 0) << run.terminal;
    EXPECT_TRUE(std::regex_search(run.terminal, std::regex(c.expected))) << run.terminal;
    // Erased before the last line, which follows on a clean line.
    EXPECT_TRUE(std::regex_search(run.terminal, std::regex("\r\033\\[Kpacked-factorizer-serial: time limit of"))) << run.terminal;
    EXPECT_EQ(run.standardOutput.find('\r'), std::string::npos);
    EXPECT_EQ(run.standardOutput.find("elapsed"), std::string::npos);
  }
}

// With the line forced on a terminal, or turned off there, the step lines (but for their wall
// times) and the files are byte for byte those of a run whose standard error is no terminal.
TEST_F(ProgressLine, LeavesStepLinesAndFilesUnchanged) {
  const std::vector<std::string> arguments = {"-s", "data.txt", "--sweep", "2:4", "--rounds", "2", "--seed", "4", "-D", "usage.txt"};
  const ProgramRun plain = RunProgram(PACKED_FACTORIZER_PATH, arguments, {.workingDirectory = directory.path});
  ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
  EXPECT_EQ(plain.standardError, "");
  const std::string usage = TemporaryDirectory::Read(directory.File("usage.k4.txt"));
  for (const char* option : {"--progress", "--no-progress"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> withOption = arguments;
    withOption.push_back(option);
    const TerminalRun run = RunWithTerminal(PACKED_FACTORIZER_PATH, withOption, directory.path);
    EXPECT_EQ(run.exitStatus, 0);
    const auto withoutSeconds = [](const std::string& lines) { return std::regex_replace(lines, std::regex("seconds=[0-9.]+"), "seconds=S"); };
    EXPECT_EQ(withoutSeconds(run.standardOutput), withoutSeconds(plain.standardOutput));
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.k4.txt")), usage);
    if (std::string(option) == "--no-progress") {
      EXPECT_EQ(run.terminal, "");
    } else {
      EXPECT_NE(run.terminal.find("k=2 of 2..4: round "), std::string::npos) << run.terminal;
    }
  }
}

}  // namespace
