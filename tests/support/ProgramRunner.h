/**
 * @file ProgramRunner.h
 * @brief Runs a built program as a child process (no shell) and captures how it ended, both output
 *        streams and its peak resident memory: the one runner of every end-to-end test.
 *
 * How a run ended is reported without overlap: a program that exited has exitStatus 0..255 and
 * signal 0; a program killed by a signal (a crash, an abort) has exitStatus -1 and the signal's
 * number, so a crash can never pass for an exit status such as 1 or 130; a program that could not
 * be started at all has exitStatus -1, signal 0 and a non-empty startFailure.
 *
 * The child's standard input is /dev/null; standard output and standard error go to unnamed
 * temporary files that are read after the child has ended (standard output may be sent to a
 * given path instead, for example /dev/full). OMP_WAIT_POLICY=passive is added to the child's
 * environment unless the caller's environment sets it: the tests start many small runs side by
 * side (ctest -j), where spinning OpenMP teams would only compete for the cores; results do not
 * depend on it.
 */
#ifndef TESTS_SUPPORT_PROGRAM_RUNNER_H
#define TESTS_SUPPORT_PROGRAM_RUNNER_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

/// Where the child runs and where its standard output goes; every field may stay empty.
struct ProgramRunOptions {
  std::string workingDirectory{};    ///< the child's working directory; empty: the caller's
  std::string standardOutputPath{};  ///< file opened for the child's standard output; empty: captured
};

/// How one run ended and what it wrote.
struct ProgramRun {
  int exitStatus = -1;          ///< the exit status 0..255 when the program exited, else -1
  int signal = 0;               ///< the number of the signal that ended the program, else 0
  std::string startFailure;     ///< why the program could not be started; empty when it was
  std::string standardOutput;   ///< captured standard output (empty when sent to a path)
  std::string standardError;    ///< captured standard error
  long maxResidentKilobytes = 0;  ///< the child's peak resident memory in kB (getrusage)

  bool Exited() const { return exitStatus >= 0; }
  bool KilledBySignal() const { return signal != 0; }
};

namespace program_runner_detail {

/// A file with no name in the temporary directory, open for reading and writing; -1 on failure.
inline int OpenUnnamedFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "factorizer-run-XXXXXX").string();
  const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor >= 0) unlink(pattern.c_str());
  return descriptor;
}

inline std::string ReadAll(int descriptor) {
  std::string contents;
  if (descriptor < 0 || lseek(descriptor, 0, SEEK_SET) != 0) return contents;
  char buffer[65536];
  for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    contents.append(buffer, static_cast<size_t>(got));
  }
  return contents;
}

}  // namespace program_runner_detail

/// Runs `program` with `arguments` (argv[0] is the program path) and waits for it to end.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const ProgramRunOptions& options = {}) {
  using namespace program_runner_detail;
  ProgramRun run;
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> environmentStrings;
  bool waitPolicySet = false;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environmentStrings.emplace_back(*entry);
    if (environmentStrings.back().rfind("OMP_WAIT_POLICY=", 0) == 0) waitPolicySet = true;
  }
  if (!waitPolicySet) environmentStrings.emplace_back("OMP_WAIT_POLICY=passive");
  std::vector<char*> environment;
  for (std::string& entry : environmentStrings) environment.push_back(entry.data());
  environment.push_back(nullptr);

  const int out = options.standardOutputPath.empty()
                      ? OpenUnnamedFile()
                      : open(options.standardOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = OpenUnnamedFile();
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int startErrors[2] = {-1, -1};  // the child writes exec's errno here; closed on a successful exec
  if (out < 0 || err < 0 || in < 0 || pipe2(startErrors, O_CLOEXEC) != 0) {
    run.startFailure = std::string("cannot prepare the run: ") + std::strerror(errno);
  } else {
    const char* directory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const pid_t child = fork();
    if (child == 0) {
      int error = 0;
      if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || (directory != nullptr && chdir(directory) != 0)) {
        error = errno;
      } else {
        execve(program.c_str(), argv.data(), environment.data());
        error = errno;
      }
      ssize_t ignored = write(startErrors[1], &error, sizeof error);
      (void)ignored;
      _exit(127);
    }
    close(startErrors[1]);
    if (child < 0) {
      run.startFailure = std::string("cannot fork: ") + std::strerror(errno);
    } else {
      int childError = 0;
      ssize_t got;
      while ((got = read(startErrors[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
      }
      int status = 0;
      struct rusage usage {};
      pid_t waited;
      while ((waited = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
      }
      if (got == static_cast<ssize_t>(sizeof childError)) {
        run.startFailure = "cannot start " + program + ": " + std::strerror(childError);
      } else if (waited == child) {
        if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
        run.maxResidentKilobytes = usage.ru_maxrss;
      }
    }
    close(startErrors[0]);
  }
  if (options.standardOutputPath.empty()) run.standardOutput = ReadAll(out);
  run.standardError = ReadAll(err);
  for (int descriptor : {out, err, in}) {
    if (descriptor >= 0) close(descriptor);
  }
  return run;
}

#endif
