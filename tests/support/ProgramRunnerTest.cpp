/**
 * @file ProgramRunnerTest.cpp
 * @brief The end-to-end tests' runner: an exit status, a death by signal and a program that cannot
 *        start are three different outcomes, and the options reach the child.
 */
#include "tests/support/ProgramRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "tests/support/TemporaryDirectory.h"

namespace {

// Runs real child processes through the runner: /bin/sh scripts that exit or kill themselves, and
// a path that does not exist. The first test compares the reported outcomes; the second has one
// script reveal its directory, input and environment, then sends output to a file.
TEST(ProgramRunner, TellsExitStatusSignalAndStartFailureApart) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;  // of /bin/sh
    int exitStatus;
    int signal;
  } cases[] = {
      {"exit 0", {"-c", "exit 0"}, 0, 0},
      {"exit 1", {"-c", "exit 1"}, 1, 0},
      {"an exit status that looks like a signal", {"-c", "exit 139"}, 139, 0},
      {"killed by SIGSEGV", {"-c", "kill -SEGV $$"}, -1, SIGSEGV},
      {"killed by SIGINT", {"-c", "kill -INT $$"}, -1, SIGINT},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunProgram("/bin/sh", c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.what;
    EXPECT_EQ(run.signal, c.signal) << c.what;
    // A script that exits with 139 (128 + 11, how a shell reports SIGSEGV) must still count as an
    // exit.
    EXPECT_EQ(run.Exited(), c.signal == 0) << c.what;
    EXPECT_EQ(run.KilledBySignal(), c.signal != 0) << c.what;
    EXPECT_EQ(run.startFailure, "") << c.what;
  }
  // Here exec fails in the child and its errno comes back through the pipe, so the child's own
  // exit status 127 must not appear.
  const ProgramRun missing = RunProgram("/nonexistent/program", {});
  EXPECT_EQ(missing.exitStatus, -1);
  EXPECT_EQ(missing.signal, 0);
  EXPECT_EQ(missing.startFailure, "cannot start /nonexistent/program: No such file or directory");
}

TEST(ProgramRunner, CapturesBothStreamsAndHonoursItsOptions) {
  TemporaryDirectory directory;
  // The runner keeps a policy the caller has set, even an empty one, so the expectation follows
  // this process's environment.
  const char* callersPolicy = std::getenv("OMP_WAIT_POLICY");
  const std::string expectedPolicy = callersPolicy != nullptr ? callersPolicy : "passive";
  const ProgramRun run = RunProgram("/bin/sh", {"-c", "printf 'out'; printf 'err' >&2; pwd; cat; echo \"$OMP_WAIT_POLICY\""},
                                    {.workingDirectory = directory.path});
  EXPECT_EQ(run.exitStatus, 0);
  // The temporary path may contain symlinks, while pwd prints the resolved directory, hence
  // canonical.
  EXPECT_EQ(run.standardOutput, "out" + std::filesystem::canonical(directory.path).string() + "\n" + expectedPolicy + "\n")
      << "runs in the directory, reads an empty standard input, idle OpenMP threads sleep unless told otherwise";
  EXPECT_EQ(run.standardError, "err");

  const std::string redirected = directory.File("stdout.txt");
  const ProgramRun toFile = RunProgram("/bin/sh", {"-c", "echo to the file"}, {.standardOutputPath = redirected});
  EXPECT_EQ(toFile.exitStatus, 0);
  EXPECT_EQ(toFile.standardOutput, "");
  EXPECT_EQ(TemporaryDirectory::Read(redirected), "to the file\n");
}

}  // namespace
