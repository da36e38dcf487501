/**
 * @file ProgramRunner.h
 * @brief Runs a program with an argument list (no shell) and collects its exit status and both output
 * streams, for the end-to-end tests of the level programs and the demonstrations.
 */
#ifndef TESTS_LEVEL_PROGRAM_RUNNER_H
#define TESTS_LEVEL_PROGRAM_RUNNER_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/TemporaryDirectory.h"

extern char** environ;

namespace level_test {

struct ProgramResult {
  int exitStatus = -1;  // the exit code, or 128 + signal number when killed by a signal
  std::string standardOutput;
  std::string standardError;
};

/// standardOutputPath, when given, receives standard output instead of the captured file (for
/// example /dev/full).
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& standardOutputPath = "") {
  TemporaryDirectory capture;
  const std::string outName = standardOutputPath.empty() ? capture.File("stdout") : standardOutputPath;
  const std::string errName = capture.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ProgramResult result;
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (standardOutputPath.empty()) result.standardOutput = TemporaryDirectory::Read(outName);
  result.standardError = TemporaryDirectory::Read(errName);
  return result;
}

}  // namespace level_test

#endif
