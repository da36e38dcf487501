/**
 * @file ProgramRunner.h
 * @brief Runs a built program and captures exit status, output streams and peak memory.
 *
 * Runs a built program with arguments, capturing its exit status, standard output, standard
 * error and peak memory.
 */
#ifndef TESTS_APP_PROGRAM_RUNNER_H
#define TESTS_APP_PROGRAM_RUNNER_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/TemporaryDirectory.h"

struct ProgramRun {
  int exitStatus;  // -1 when the program did not exit normally (a crash)
  std::string standardOutput;
  std::string standardError;
  long maxResidentKilobytes;
};

inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory) {
  TemporaryDirectory capture;
  const std::string outName = capture.File("stdout"), errName = capture.File("stderr");
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(workingDirectory.c_str()) != 0) _exit(127);
    // Idle OpenMP threads sleep instead of spinning: the tests start many small runs side by
    // side (ctest -j), where spinning teams would only compete for the cores. Results do not
    // depend on it.
    setenv("OMP_WAIT_POLICY", "passive", 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramRun run{-1, "", "", 0};
  int status = 0;
  struct rusage usage {};
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.maxResidentKilobytes = usage.ru_maxrss;
  }
  run.standardOutput = TemporaryDirectory::Read(outName);
  run.standardError = TemporaryDirectory::Read(errName);
  return run;
}

#endif
