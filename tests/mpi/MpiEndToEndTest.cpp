/**
 * @file MpiEndToEndTest.cpp
 * @brief packed-factorizer-mpi end to end under mpirun on this machine: the same output, files
 *        and report figures as packed-factorizer-serial at every process and thread count, one
 *        message for bad input and refused options, a lost process and a stop signal.
 *
 * Every run is `mpirun --oversubscribe -np P` (Open MPI refuses to run as root unless told it may;
 * the test says so in its own environment). mpirun adds its own lines to a failed run's standard
 * error unless started with -q, so the message cases use -q and the lost-process case does not
 * (the line naming the lost process is mpirun's).
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kExamples = EXAMPLES_DIRECTORY;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void WriteFile(const fs::path& path, const std::string& contents) { std::ofstream(path, std::ios::binary) << contents; }

class MpiEndToEndTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    // Job data in the process-management layer's hash store, not in shared-memory segments that
    // concurrent runs on one machine can collide on (an error line on standard error).
    setenv("PMIX_MCA_gds", "hash", 1);
  }

  /// mpirun's arguments for P processes of packed-factorizer-mpi with `arguments`.
  static std::vector<std::string> MpirunArguments(int numProcesses, const std::vector<std::string>& arguments,
                                                  bool quiet = false) {
    std::vector<std::string> all{"--oversubscribe", "--bind-to", "none", "-np", std::to_string(numProcesses)};
    if (quiet) all.insert(all.begin(), "-q");
    all.push_back(PACKED_FACTORIZER_MPI_PATH);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
  }

  static ProgramRun RunMpi(int numProcesses, const std::vector<std::string>& arguments, const std::string& directory,
                           bool quiet = false) {
    ProgramRun run = RunProgram(MPIEXEC_PATH, MpirunArguments(numProcesses, arguments, quiet), ProgramRunOptions{directory, ""});
    // The MPI runtime's event library may warn about a descriptor it polls that a finished
    // process closed ("[warn] Epoll MOD(1) on fd 27 failed ..."), on a loaded machine only; the
    // program's own lines are what the tests compare.
    run.standardError = std::regex_replace(run.standardError, std::regex("(^|\n)\\[warn\\] Epoll [^\n]*\n"), "$1");
    return run;
  }

  /// The report without what may differ between the programs and runs: wall times, threads,
  /// the program name, at every level (a sweep's steps hold reports of their own).
  static nlohmann::json ComparableReport(const fs::path& path) {
    nlohmann::json report = nlohmann::json::parse(ReadFile(path));
    const std::function<void(nlohmann::json*)> strip = [&strip](nlohmann::json* value) {
      if (value->is_object()) {
        for (const char* key : {"program", "threads", "seconds"}) value->erase(key);
      }
      if (value->is_object() || value->is_array()) {
        for (auto& element : *value) strip(&element);
      }
    };
    strip(&report);
    return report;
  }

  TemporaryDirectory directory;
};

/// One mode of the program, its inputs and the process counts it is compared at.
struct EqualityCase {
  std::string name;
  std::vector<std::string> arguments;
  std::vector<int> processCounts;
  std::string standardInput;  ///< a file of the test directory fed to standard input, or empty
};

/// The lines of `text` with every "seconds=<number>" field masked.
std::string MaskSeconds(const std::string& text) { return std::regex_replace(text, std::regex("seconds=[0-9.]+"), "seconds=*"); }

// Output (seconds fields masked), every file the one-process program wrote (result files, a
// sweep's step files and table) and the report of a case against the one-process program's, at
// each of its process counts with 1 and 2 threads per process.
void ExpectSameAsSerial(const EqualityCase& c, const fs::path& dir, const std::vector<std::string>& extraOptions = {}) {
  std::vector<std::string> arguments = c.arguments;
  for (const char* option : {"-D", "u.txt", "-b", "b.txt", "--report", "r.json"}) arguments.push_back(option);
  arguments.insert(arguments.end(), extraOptions.begin(), extraOptions.end());
  const std::string input = c.standardInput.empty() ? std::string() : " <" + (dir / c.standardInput).string();
  // Through the shell, for the standard input: "$0" is the program, "$@" its arguments.
  auto run = [&](const std::string& program, const std::vector<std::string>& programArguments, const fs::path& runDir) {
    std::vector<std::string> command = {"-c", "exec \"$0\" \"$@\"" + input, program};
    command.insert(command.end(), programArguments.begin(), programArguments.end());
    fs::create_directories(runDir);
    return RunProgram("/bin/sh", command, ProgramRunOptions{runDir.string(), ""});
  };
  const fs::path serialDir = dir / "serial";
  const ProgramRun serial = run(PACKED_FACTORIZER_SERIAL_PATH, arguments, serialDir);
  ASSERT_EQ(serial.exitStatus, 0) << c.name << ": " << serial.standardError;
  for (int numProcesses : c.processCounts) {
    for (int numThreads : {1, 2}) {
      const std::string label = c.name + ", P = " + std::to_string(numProcesses) + ", threads = " + std::to_string(numThreads);
      const fs::path runDir = dir / ("P" + std::to_string(numProcesses) + "t" + std::to_string(numThreads));
      std::vector<std::string> mpiArguments = arguments;
      mpiArguments.push_back("--threads");
      mpiArguments.push_back(std::to_string(numThreads));
      const ProgramRun mpi = run(MPIEXEC_PATH, MpiEndToEndTest::MpirunArguments(numProcesses, mpiArguments), runDir);
      ASSERT_EQ(mpi.exitStatus, 0) << label << ": " << mpi.standardError;
      EXPECT_EQ(MaskSeconds(mpi.standardOutput), MaskSeconds(serial.standardOutput)) << label;
      EXPECT_EQ(mpi.standardError, "") << label;
      int numFiles = 0;
      for (const auto& entry : fs::directory_iterator(serialDir)) {
        const fs::path name = entry.path().filename();
        ++numFiles;
        if (name == "r.json") continue;
        // A sweep table's last column is the step's seconds.
        const bool table = name.extension() == ".tsv";
        const std::string serialFile = ReadFile(entry.path()), mpiFile = ReadFile(runDir / name);
        EXPECT_EQ(table ? std::regex_replace(mpiFile, std::regex(",[0-9.]+\n"), ",*\n") : mpiFile,
                  table ? std::regex_replace(serialFile, std::regex(",[0-9.]+\n"), ",*\n") : serialFile)
            << label << ": " << name;
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(runDir), fs::directory_iterator()), numFiles) << label;
      EXPECT_EQ(MpiEndToEndTest::ComparableReport(runDir / "r.json"), MpiEndToEndTest::ComparableReport(serialDir / "r.json"))
          << label;
    }
  }
}

// s = 2 (blocks of 64 rows), at every process count of the table; the gain start at one.
TEST_F(MpiEndToEndTest, MatchesTheSerialProgramAtEveryProcessAndThreadCount) {
  ExpectSameAsSerial({"dna", {"-s", kExamples + "/dna.txt", "-k", "6", "--rounds", "3", "--seed", "3"}, {1, 2, 3, 4, 7}, ""},
                     directory.path);
  // --init gain: the start's sampled rows gathered from their processes.
  ExpectSameAsSerial({"dna --init gain", {"-s", kExamples + "/dna.txt", "-k", "6", "--init", "gain", "--rounds", "2", "--seed", "3"},
                      {3}, ""},
                     fs::path(directory.path) / "gain");
}

// s = 17 (blocks of 4 rows and columns) with -e, on more processes than blocks fit evenly.
TEST_F(MpiEndToEndTest, MatchesTheSerialProgramOnGradedDataWithBinaryUsage) {
  ExpectSameAsSerial({"digits -e", {"-s", kExamples + "/digits.txt", "-k", "4", "-e", "--rounds", "2", "--seed", "11"}, {3}, ""},
                     directory.path);
  // The thorough search's binary seeds (a data column's non-zero cells at s - 1).
  ExpectSameAsSerial({"digits -e --thorough", {"-s", kExamples + "/digits.txt", "-k", "2", "-e", "--thorough", "--rounds", "1", "--seed", "11"},
                      {3}, ""},
                     fs::path(directory.path) / "thorough");
}

// --thorough: the local search's sweeps by row and column blocks, its re-seeding columns from
// their processes, every choice the same on all processes.
TEST_F(MpiEndToEndTest, MatchesTheSerialProgramInTheThoroughSearch) {
  ExpectSameAsSerial({"dna --thorough", {"-s", kExamples + "/dna.txt", "-k", "3", "--thorough", "--rounds", "1", "--seed", "3"},
                      {1, 2, 3, 4, 7}, ""},
                     directory.path);
  // A planted 300 x 130 pair of k = 6 with 6 cells flipped: the search ends near exact, where
  // each process re-chooses the wrong vectors of its own rows and columns.
  std::mt19937 generator(4);
  std::bernoulli_distribution used(0.3);
  std::vector<std::vector<bool>> usage(300, std::vector<bool>(6)), basis(6, std::vector<bool>(130));
  for (auto& row : usage) for (size_t l = 0; l < row.size(); ++l) row[l] = used(generator);
  for (auto& row : basis) for (size_t j = 0; j < row.size(); ++j) row[j] = used(generator);
  std::vector<std::vector<int>> data(300, std::vector<int>(130));
  for (int i = 0; i < 300; ++i) {
    for (int j = 0; j < 130; ++j) {
      for (int l = 0; l < 6; ++l) data[i][j] |= usage[i][l] && basis[l][j] ? 1 : 0;
    }
  }
  for (int flip = 0; flip < 6; ++flip) data[generator() % 300][generator() % 130] ^= 1;
  std::ostringstream text;
  text << "300 130 2\n";
  for (const auto& row : data) {
    for (int j = 0; j < 130; ++j) text << row[j] << (j + 1 < 130 ? ' ' : '\n');
  }
  const fs::path planted = fs::path(directory.path) / "planted";
  fs::create_directories(planted);
  WriteFile(planted / "planted.txt", text.str());
  ExpectSameAsSerial({"planted --thorough", {"-s", (planted / "planted.txt").string(), "-k", "6", "--thorough", "--rounds", "2", "--seed", "1"},
                      {3}, ""},
                     planted);
}

// --sweep: the first step's thorough rounds, each later step's added factor, the step files, the
// table and the report's steps scored over every process's rows.
TEST_F(MpiEndToEndTest, MatchesTheSerialProgramInTheFactorCountSweep) {
  ExpectSameAsSerial({"dna --sweep", {"-s", kExamples + "/dna.txt", "--sweep", "1:2", "--rounds", "1", "--seed", "5"}, {1, 2, 3, 4, 7}, ""},
                     directory.path, {"--sweep-table", "t.tsv"});
}

// MatrixMarket from standard input (held by process 0), n = 6: one process holds every row, the
// other none; and from a file read twice.
TEST_F(MpiEndToEndTest, MatchesTheSerialProgramOnMatrixMarketFromStandardInput) {
  std::ostringstream entries;
  int numEntries = 0;
  std::ifstream text(kExamples + "/grades.txt");
  int n = 0, m = 0, s = 0;
  text >> n >> m >> s;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= m; ++j) {
      int value = 0;
      text >> value;
      if (value != 0) entries << i << ' ' << j << ' ' << value << '\n', ++numEntries;
    }
  }
  WriteFile(fs::path(directory.path) / "grades.mtx", "%%MatrixMarket matrix coordinate integer general\n" + std::to_string(n) + " " +
                                               std::to_string(m) + " " + std::to_string(numEntries) + "\n" + entries.str());
  ExpectSameAsSerial({"grades mtx stdin", {"-s", "-", "--format", "mtx", "-k", "2", "--rounds", "4", "--seed", "7"}, {2}, "grades.mtx"},
                     directory.path);
  // The same file by name: process 0 reads it twice and holds none of it.
  ExpectSameAsSerial({"grades mtx", {"-s", (fs::path(directory.path) / "grades.mtx").string(), "-k", "2", "--rounds", "4", "--seed", "7"},
                      {3}, ""},
                     fs::path(directory.path) / "by-name");
}

// Missing cells (--missing in a text file, --unlisted missing in a MatrixMarket file read twice)
// and --holdout: the observed-cell masks divided like the data, the hidden cells drawn by process 0
// as the values arrive; s = 17, so blocks of 4 rows and columns.
TEST_F(MpiEndToEndTest, MatchesTheSerialProgramWithMissingAndHeldOutCells) {
  const fs::path dir = directory.path;
  std::ifstream digits(kExamples + "/digits.txt");
  int n = 0, m = 0, s = 0;
  digits >> n >> m >> s;
  std::mt19937 generator(8);
  std::ostringstream text, entries;
  text << n << ' ' << m << ' ' << s << '\n';
  int numEntries = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= m; ++j) {
      int value = 0;
      digits >> value;
      text << (generator() % 7 == 0 ? std::string("?") : std::to_string(value)) << (j < m ? ' ' : '\n');
      if (generator() % 5 < 3) entries << i << ' ' << j << ' ' << value << '\n', ++numEntries;
    }
  }
  WriteFile(dir / "missing.txt", text.str());
  WriteFile(dir / "listed.mtx", "%%MatrixMarket matrix coordinate integer general\n" + std::to_string(n) + " " + std::to_string(m) +
                                    " " + std::to_string(numEntries) + "\n" + entries.str());
  const std::string missing = (dir / "missing.txt").string(), listed = (dir / "listed.mtx").string();
  const EqualityCase cases[] = {
      {"--missing", {"-s", missing, "--missing", "?", "-k", "4", "--rounds", "2", "--seed", "5"}, {1, 2, 3, 7}, ""},
      {"--holdout", {"-s", kExamples + "/digits.txt", "--holdout", "0.2", "-k", "4", "--rounds", "2", "--seed", "5"}, {2}, ""},
      {"--init gain --missing", {"-s", missing, "--missing", "?", "--init", "gain", "-k", "4", "--rounds", "2", "--seed", "5"}, {3}, ""},
      {"--unlisted missing --holdout --thorough",
       {"-s", listed, "--unlisted", "missing", "--holdout", "0.1", "--thorough", "-k", "3", "--rounds", "1", "--seed", "5"}, {3}, ""},
  };
  for (const EqualityCase& c : cases) ExpectSameAsSerial(c, dir / ("case" + std::to_string(&c - cases)));
  ExpectSameAsSerial({"--missing --sweep", {"-s", missing, "--missing", "?", "--sweep", "1:2", "--rounds", "1", "--seed", "5"}, {3}, ""},
                     dir / "sweep", {"--sweep-table", "t.tsv"});
}

// Bad input found while the data is read, and an option error: one line from process 0, the
// one-process message and exit status, no file.
TEST_F(MpiEndToEndTest, ReportsBadInputAndOptionErrorsOnceAndWritesNothing) {
  const fs::path dir = directory.path;
  WriteFile(dir / "bad-value.txt", "2 2 3\n0 1\n3 1\n");
  WriteFile(dir / "truncated.txt", "130 2 2\n0 1\n");
  // In row order, so read twice: the repeat is found by the first read.
  WriteFile(dir / "repeat.mtx", "%%MatrixMarket matrix coordinate integer general\n3 3 3\n1 1 1\n2 2 1\n2 2 1\n");
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
  };
  const std::vector<Case> cases = {
      {{"-s", "bad-value.txt", "-k", "1"}, 1},
      {{"-s", "truncated.txt", "-k", "1"}, 1},
      {{"-s", "repeat.mtx", "-k", "1"}, 1},
      {{"-s", "missing.txt", "-k", "1"}, 1},
      {{"-s", "bad-value.txt", "-k", "1", "--threads", "0"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    for (const char* option : {"-D", "u.txt", "-b", "b.txt"}) arguments.push_back(option);
    std::string label;
    for (const std::string& argument : c.arguments) label += argument + " ";
    // The serial program's message, with the program name replaced.
    const ProgramRun serial = RunProgram(PACKED_FACTORIZER_SERIAL_PATH, arguments, ProgramRunOptions{dir.string(), ""});
    const std::string expected = std::regex_replace(serial.standardError, std::regex("packed-factorizer-serial"), "packed-factorizer-mpi");
    ASSERT_EQ(serial.exitStatus, c.exitStatus) << label;
    for (int numProcesses : {3}) {
      const ProgramRun run = RunMpi(numProcesses, arguments, dir.string(), true);
      EXPECT_EQ(run.exitStatus, c.exitStatus) << label << "P = " << numProcesses;
      EXPECT_EQ(run.standardError, expected) << label << "P = " << numProcesses;
      EXPECT_EQ(run.standardOutput, "") << label;
      EXPECT_FALSE(fs::exists(dir / "u.txt")) << label;
      EXPECT_FALSE(fs::exists(dir / "b.txt")) << label;
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3) << label << "left a file";
    }
  }
}

// --memory-limit against the estimate of one process: its blocks of the data and the transpose,
// the pair and its buffers. A 100000 x 1000 table (24 MB packed, twice) that one process may not
// hold under 30 MB runs on four; under 1 MB it is refused with the one-process program's line.
TEST_F(MpiEndToEndTest, MemoryLimitIsCheckedAgainstTheShareOfOneProcess) {
  const fs::path dir = directory.path;
  std::ostringstream entries;
  for (int i = 0; i < 2000; ++i) entries << 50 * i + 1 << ' ' << i % 1000 + 1 << '\n';
  WriteFile(dir / "tall.mtx", "%%MatrixMarket matrix coordinate pattern general\n100000 1000 2000\n" + entries.str());
  const std::vector<std::string> arguments{"-s", "tall.mtx", "-k", "2", "--rounds", "1", "-D", "u.txt", "-b", "b.txt", "--memory-limit"};
  auto with = [&](const char* limit) {
    std::vector<std::string> all = arguments;
    all.push_back(limit);
    return all;
  };
  const ProgramRun serial = RunProgram(PACKED_FACTORIZER_SERIAL_PATH, with("30M"), ProgramRunOptions{dir.string(), ""});
  ASSERT_EQ(serial.exitStatus, 1) << serial.standardError;
  const std::regex refusal("data file 'tall.mtx': the run needs about [0-9.]+ MB \\(.*\\), more than the memory limit of ([0-9.]+) MB "
                           "\\(--memory-limit\\)\n");
  ASSERT_TRUE(std::regex_search(serial.standardError, refusal)) << serial.standardError;
  const ProgramRun divided = RunMpi(4, with("30M"), dir.string(), true);
  EXPECT_EQ(divided.exitStatus, 0) << divided.standardError;
  EXPECT_TRUE(fs::exists(dir / "u.txt") && fs::exists(dir / "b.txt"));
  fs::remove(dir / "u.txt");
  fs::remove(dir / "b.txt");
  const ProgramRun refused = RunMpi(4, with("1M"), dir.string(), true);
  EXPECT_EQ(refused.exitStatus, 1);
  std::smatch match;
  EXPECT_TRUE(std::regex_match(refused.standardError, match, std::regex("packed-factorizer-mpi: " + std::string("data file 'tall.mtx': the run needs about [0-9.]+ MB \\(.*\\), more than the memory limit of 1.0 MB \\(--memory-limit\\)\n"))))
      << refused.standardError;
  EXPECT_FALSE(fs::exists(dir / "u.txt") || fs::exists(dir / "b.txt"));
}

/// A run of mpirun in the background, its standard output and error read through pipes.
struct BackgroundRun {
  pid_t pid = -1;
  int outputPipe = -1;
  int errorPipe = -1;
  std::string output, error;

  BackgroundRun(const std::vector<std::string>& arguments, const std::string& directory) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    std::vector<std::string> argvStrings{MPIEXEC_PATH};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      if (chdir(directory.c_str()) != 0) _exit(127);
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]), close(out[1]), close(err[0]), close(err[1]);
      setpgid(0, 0);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]), close(err[1]);
    outputPipe = out[0], errorPipe = err[0];
  }

  /// Reads what has arrived, waiting at most `limit` for more; false at the end of both streams.
  bool Read(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(limit.count())) <= 0) return true;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0) continue;
      char buffer[4096];
      const ssize_t got = (fds[i].revents & (POLLIN | POLLHUP)) != 0 ? read(fds[i].fd, buffer, sizeof buffer) : 1;
      if (got > 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) (i == 0 ? output : error).append(buffer, static_cast<size_t>(got));
      if (got != 0) open = true;
    }
    return open;
  }

  bool WaitForOutput(const std::string& text, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (output.find(text) == std::string::npos && Clock::now() < end) Read(std::chrono::milliseconds(50));
    return output.find(text) != std::string::npos;
  }

  /// Waits for mpirun to end (at most `limit`; then kills its group); its status, -1 when killed by the test.
  int Wait(std::chrono::seconds limit, double* seconds) {
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() - start > limit) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
        break;
      }
      Read(std::chrono::milliseconds(20));
    }
    while (Read(std::chrono::milliseconds(200))) {
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(outputPipe), close(errorPipe);
    return status;
  }
};

/// The pids of the processes of rank `rank` started by mpirun `mpirunPid` (its children).
std::vector<pid_t> FindRank(pid_t mpirunPid, int rank) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string statLine;
    std::getline(stat, statLine);
    const size_t close = statLine.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(statLine.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != mpirunPid) continue;
    const std::string environment = ReadFile(entry.path() / "environ");
    if (environment.find(std::string("OMPI_COMM_WORLD_RANK=") + std::to_string(rank) + '\0') != std::string::npos) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// A lost process: SIGKILL to process 1 (and, separately, process 0) mid-run. Every process ends
// within 10 s, mpirun fails, one line names the lost process, and the old result files are kept.
TEST_F(MpiEndToEndTest, LostProcessEndsTheRunAndKeepsTheResultFiles) {
  const fs::path dir = directory.path;
  for (int lostRank : {1, 0}) {
    WriteFile(dir / "u.txt", "old usage\n");
    WriteFile(dir / "b.txt", "old basis\n");
    BackgroundRun run(MpirunArguments(3, {"-s", kExamples + "/dna.txt", "-k", "8", "--rounds", "100000", "--seed", "1",
                                          "--threads", "1", "-D", "u.txt", "-b", "b.txt"}),
                      dir.string());
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.WaitForOutput("Iteration 1:", std::chrono::seconds(60))) << run.error;
    const std::vector<pid_t> lost = FindRank(run.pid, lostRank);
    ASSERT_EQ(lost.size(), 1u);
    kill(lost[0], SIGKILL);
    double seconds = 0.0;
    const int status = run.Wait(std::chrono::seconds(60), &seconds);
    EXPECT_LT(seconds, 10.0) << "rank " << lostRank;
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    const std::regex namesTheLostProcess("process rank " + std::to_string(lostRank) + " .*signal 9");
    int numLines = 0;
    std::istringstream lines(run.error);
    for (std::string line; std::getline(lines, line);) numLines += std::regex_search(line, namesTheLostProcess) ? 1 : 0;
    EXPECT_EQ(numLines, 1) << run.error;
    EXPECT_EQ(ReadFile(dir / "u.txt"), "old usage\n");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "old basis\n");
  }
}

// SIGINT or SIGTERM to mpirun mid-run, in the default mode and in the thorough search (whose
// processes agree on the stop through their sweeps): process 0 writes the best pair so far and
// says so, as the one-process program does; the files hold that pair.
TEST_F(MpiEndToEndTest, StopSignalToMpirunWritesTheBestPairSoFar) {
  const fs::path dir = directory.path;
  const std::pair<int, bool> cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}};
  for (const auto& [signalNumber, thorough] : cases) {
    fs::remove(dir / "u.txt");
    fs::remove(dir / "b.txt");
    std::vector<std::string> arguments{"-s", kExamples + "/dna.txt", "-k", "8", "--rounds", "100000", "--seed", "1",
                                       "--threads", "1", "-D", "u.txt", "-b", "b.txt"};
    if (thorough) arguments.push_back("--thorough");
    BackgroundRun run(MpirunArguments(3, arguments), dir.string());
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.WaitForOutput("Iteration 2:", std::chrono::seconds(60))) << run.error;
    kill(run.pid, signalNumber);
    double seconds = 0.0;
    const int status = run.Wait(std::chrono::seconds(60), &seconds);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    std::smatch written;
    ASSERT_TRUE(std::regex_search(run.error, written, std::regex("interrupted after [0-9]+ of 100000 rounds: best result=([0-9.e+]+) written")))
        << run.error;
    const ProgramRun score = RunProgram(FACTORIZATION_SCORE_PATH, {"-s", kExamples + "/dna.txt", "-D", "u.txt", "-b", "b.txt"},
                                        ProgramRunOptions{dir.string(), ""});
    EXPECT_NE(score.standardOutput.find("objective: " + written[1].str() + "\n"), std::string::npos) << score.standardOutput;
  }
}

}  // namespace
