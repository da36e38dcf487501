/**
 * @file RunSafetyTest.cpp
 * @brief Both factorizers end to end: refusals before any work, faults after the rounds that
 *        keep both old files, broken or closed standard descriptors, escaped names, and signals.
 *
 * Every case runs packed-factorizer and level-factorizer and checks standard error, the exit
 * status (or the signal that ended the program), both result files (old contents kept on every
 * failure), the data file intact and no temporary file left. Signal tests start a run large
 * enough to be mid-round, signal it from the test once a round line has arrived, and recompute
 * the error of the pair written; every wait is bounded (kWaitLimit) so that a hung program fails
 * the test instead of stalling the suite, under sanitizers and valgrind alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/input/DataInputTestSupport.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RUN_SAFETY_TEST_UNDER_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(RUN_SAFETY_TEST_UNDER_THREAD_SANITIZER)
/// ThreadSanitizer defers a signal that arrives while a thread waits inside an intercepted
/// open(2) until the call returns; with SA_RESTART the kernel restarts the open, so a program
/// built with it never sees a signal sent while it waits for a named pipe's reader.
constexpr bool kSignalsReachABlockedOpen = false;
#else
constexpr bool kSignalsReachABlockedOpen = true;
#endif

/// Longest wait for a child's line or exit before the test gives up and kills it.
constexpr auto kWaitLimit = std::chrono::seconds(120);
/// Longest wait for a child to block in a given kernel function.
constexpr auto kBlockedWaitLimit = std::chrono::seconds(30);

const char* const kData = "3 4 3\n0 2 1 2\n0 2 1 2\n0 2 1 2\n";
const char* const kUsage = "3\n1\n3\n2 \n2 \n2 \n";
const char* const kBasis = "4\n1\n3\n0 \n2 \n1 \n2 \n";
const char* const kOldUsage = "old usage\n";
const char* const kOldBasis = "old basis\n";

/// A program started by the test with standard output on a pipe the test reads.
struct Child {
  pid_t pid = -1;
  int output = -1;        ///< read end of the child's standard output
  std::string received;   ///< standard output read so far
  std::string errorFile;  ///< where its standard error goes

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept : pid(other.pid), output(other.output), received(std::move(other.received)), errorFile(std::move(other.errorFile)) {
    other.pid = -1;
    other.output = -1;
  }
  /// A child still running (a test that failed before Finish) is killed, never left behind.
  ~Child() {
    if (output >= 0) close(output);
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  /// Reads until `text` has arrived (true) or the output ends or the wait limit passes (false).
  bool ReadUntil(const std::string& text) {
    const auto deadline = Clock::now() + kWaitLimit;
    while (received.find(text) == std::string::npos) {
      const int remaining = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (remaining <= 0) return false;
      struct pollfd ready = {output, POLLIN, 0};
      if (poll(&ready, 1, remaining) <= 0) continue;
      char buffer[4096];
      const ssize_t length = read(output, buffer, sizeof buffer);
      if (length <= 0) return false;
      received.append(buffer, static_cast<size_t>(length));
    }
    return true;
  }
  /// Reads the rest of the output, waits for the end; the wait status, or -1 after killing a
  /// child that outlived the wait limit.
  int Finish() {
    ReadUntil(std::string(1, '\0'));  // a NUL never comes: reads to the end
    close(output);
    output = -1;
    const auto deadline = Clock::now() + kWaitLimit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
    return status;
  }
};

/// Starts `program` in `directory`, standard error into `errorFile`; `namedTemporaryFiles` sets
/// FACTORIZER_TEMPORARY_FILES=named, so that temporary files have names the test can look for.
/// `standardInput`, when given, is opened (in the child) as its standard input.
Child Start(const std::string& program, const std::vector<std::string>& arguments, const TemporaryDirectory& directory,
            const std::string& errorFile, bool namedTemporaryFiles = false, const std::string& standardInput = "") {
  Child child;
  child.errorFile = errorFile;
  int ends[2];
  if (pipe(ends) != 0) return child;
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (error < 0 || dup2(ends[1], 1) < 0 || dup2(error, 2) < 0 || chdir(directory.path.c_str()) != 0) _exit(127);
    if (!standardInput.empty()) {
      const int input = open(standardInput.c_str(), O_RDONLY);
      if (input < 0 || dup2(input, 0) < 0) _exit(127);
    }
    close(ends[0]);
    setenv("OMP_WAIT_POLICY", "passive", 1);
    // Two threads (as on a 2-core machine) run at most two rounds at a time: with a thread per
    // round, every round could end before the test's signal arrives.
    setenv("OMP_NUM_THREADS", "2", 1);
    if (namedTemporaryFiles) setenv("FACTORIZER_TEMPORARY_FILES", "named", 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(ends[1]);
  child.output = ends[0];
  return child;
}

/// Waits until `pid` sleeps in the kernel function `function` (as /proc/PID/wchan names it),
/// for at most kBlockedWaitLimit.
bool WaitUntilBlockedIn(pid_t pid, const std::string& function) {
  const auto deadline = Clock::now() + kBlockedWaitLimit;
  while (Clock::now() < deadline) {
    if (TemporaryDirectory::Read("/proc/" + std::to_string(pid) + "/wchan").find(function) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string FormatObjective(double objective) {
  std::ostringstream text;
  text << objective;
  return text.str();
}

/// Reads the whitespace-separated integers of `text`.
std::vector<int64_t> Numbers(const std::string& text) {
  std::vector<int64_t> numbers;
  std::istringstream stream(text);
  for (int64_t number; stream >> number;) numbers.push_back(number);
  return numbers;
}

/// Σ |D − max_l min(U, B)| / (s − 1) of the data and the two result files, computed here.
double RecomputeObjective(const std::string& data, const std::string& usage, const std::string& basis) {
  const std::vector<int64_t> d = Numbers(data), u = Numbers(usage), b = Numbers(basis);
  const int64_t n = d[0], m = d[1], s = d[2], k = u[1];
  EXPECT_EQ(u[0], n);
  EXPECT_EQ(b[0], m);
  EXPECT_EQ(b[1], k);
  EXPECT_EQ(static_cast<int64_t>(u.size()), 3 + n * k);
  EXPECT_EQ(static_cast<int64_t>(b.size()), 3 + m * k);
  if (static_cast<int64_t>(u.size()) != 3 + n * k || static_cast<int64_t>(b.size()) != 3 + m * k) return -1;
  int64_t error = 0;
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = 0; j < m; ++j) {
      int64_t reconstructed = 0;
      for (int64_t l = 0; l < k; ++l) reconstructed = std::max(reconstructed, std::min(u[3 + i * k + l], b[3 + j * k + l]));
      error += std::abs(d[3 + i * m + j] - reconstructed);
    }
  }
  return static_cast<double>(error) / static_cast<double>(s - 1);
}

/// Random 600 × 400 data, s = 3: with k = 10 a round takes a noticeable time, so a signal sent
/// after the first round line arrives mid-run.
std::string LargeData() {
  const int n = 600, m = 400, s = 3;
  std::mt19937 generator(5);
  std::string data = std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(s) + "\n";
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      data += static_cast<char>('0' + generator() % s);
      data += j + 1 == m ? '\n' : ' ';
    }
  }
  return data;
}

/// The smallest objective among the round lines in `output`.
double BestPrinted(const std::string& output) {
  double best = 1e300;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (line.rfind("Iteration ", 0) == 0 && colon != std::string::npos) best = std::min(best, std::stod(line.substr(colon + 2)));
  }
  return best;
}

class RunSafety : public testing::TestWithParam<const char*> {
 protected:
  static std::string ProgramName() {
    const std::string path = GetParam();
    return path.substr(path.rfind('/') + 1);
  }
  static bool IsLevel() { return ProgramName().starts_with("level"); }
  /// Runs in `where` with the result files named first, so that later arguments override them.
  static ProgramRun Run(const TemporaryDirectory& where, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-D", "usage.txt", "-b", "basis.txt"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(GetParam(), all, {.workingDirectory = where.path});
  }
  /// Runs a shell command line with @ standing for the program, @S for its serial build.
  static ProgramRun Shell(const TemporaryDirectory& where, std::string command) {
    for (size_t at; (at = command.find("@S")) != std::string::npos;) command.replace(at, 2, std::string("'") + GetParam() + "-serial'");
    for (size_t at; (at = command.find('@')) != std::string::npos;) command.replace(at, 1, std::string("'") + GetParam() + "'");
    return RunProgram("/bin/sh", {"-c", command}, {.workingDirectory = where.path});
  }
  /// The directory with the small data file and both old result files.
  static void WriteOldFiles(const TemporaryDirectory& where) {
    where.Write("data.txt", kData);
    where.Write("usage.txt", kOldUsage);
    where.Write("basis.txt", kOldBasis);
  }
  static void ExpectOldFiles(const TemporaryDirectory& where) {
    EXPECT_EQ(TemporaryDirectory::Read(where.File("usage.txt")), kOldUsage);
    EXPECT_EQ(TemporaryDirectory::Read(where.File("basis.txt")), kOldBasis);
    EXPECT_EQ(TemporaryDirectory::Read(where.File("data.txt")), kData);
  }
  /// A run refused before any work, in a directory with the old files and what setUp adds.
  struct Refusal {
    const char* what;
    std::function<void(const TemporaryDirectory&)> setUp;
    std::vector<std::string> arguments;
    std::string message;  ///< the one line on standard error, after "<program>: "
    int exitStatus = 2;
  };
  /// Runs each case (after -D usage.txt -b basis.txt when withResultNames): its line, its status,
  /// nothing on standard output, every file as it was and no file added.
  static void ExpectRefusals(const std::vector<Refusal>& cases, bool withResultNames) {
    for (const Refusal& c : cases) {
      SCOPED_TRACE(c.what);
      TemporaryDirectory directory;
      WriteOldFiles(directory);
      if (c.setUp) c.setUp(directory);
      const std::string listing = directory.List();
      const ProgramRun run = withResultNames ? Run(directory, c.arguments)
                                             : RunProgram(GetParam(), c.arguments, {.workingDirectory = directory.path});
      EXPECT_EQ(run.standardError, ProgramName() + ": " + c.message + "\n");
      EXPECT_EQ(run.exitStatus, c.exitStatus);
      EXPECT_EQ(run.standardOutput, "");
      ExpectOldFiles(directory);
      EXPECT_EQ(directory.List(), listing);
    }
  }
};

TEST_P(RunSafety, RefusesBeforeAnyWork) {
  ExpectRefusals({
      {"-D -", nullptr, {"-s", "data.txt", "-k", "1", "-D", "-"}, "-D -: '-' is not a result file name; write -D /dev/stdout for standard output"},
      {"-b -", nullptr, {"-s", "data.txt", "-k", "1", "-b", "-"}, "-b -: '-' is not a result file name; write -b /dev/stdout for standard output"},
      {"one path for both", nullptr, {"-s", "data.txt", "-k", "1", "-b", "usage.txt"},
       "-D and -b both name 'usage.txt'; each result needs a file of its own"},
      {"a symlink to the other", [](const TemporaryDirectory& d) { std::filesystem::create_symlink("usage.txt", d.File("link")); },
       {"-s", "data.txt", "-k", "1", "-b", "link"}, "-D 'usage.txt' and -b 'link' name the same file; each result needs a file of its own"},
      {"the data file", nullptr, {"-s", "data.txt", "-k", "1", "-D", "data.txt"},
       "-D 'data.txt' is the data file 'data.txt'; a result file must not replace the input"},
      {"the data file by another path", nullptr, {"-s", "data.txt", "-k", "1", "-b", "./data.txt"},
       "-b './data.txt' is the data file 'data.txt'; a result file must not replace the input"},
      {"the report is the data file", nullptr, {"-s", "data.txt", "-k", "1", "--report", "data.txt"},
       "--report 'data.txt' is the data file 'data.txt'; a result file must not replace the input"},
      {"the report and -D by one path", nullptr, {"-s", "data.txt", "-k", "1", "--report", "usage.txt"},
       "-D and --report both name 'usage.txt'; each result needs a file of its own"},
      {"the report and -b by a symlink", [](const TemporaryDirectory& d) { std::filesystem::create_symlink("basis.txt", d.File("link")); },
       {"-s", "data.txt", "-k", "1", "--report", "link"},
       "-b 'basis.txt' and --report 'link' name the same file; each result needs a file of its own"},
  }, true);
}

// Standard streams that would cost a file: a data file on standard input that is a result or the
// report destination (by device and inode, as for a named data file), and the report on a
// standard error closed at start (it would only reach the /dev/null standing in for it).
TEST_P(RunSafety, StandardStreamsThatWouldCostAFileAreRefused) {
  const std::string sameAsInput = "; a result file must not replace the input";
  struct Case {
    const char* what;
    std::string command;  // after "@ -k 1 -D usage.txt -b basis.txt"
    std::string message;  // empty: none (standard error closed)
  };
  const Case cases[] = {
      {"-s - from the usage file", "-s - <usage.txt", "-D 'usage.txt' is the data file on standard input" + sameAsInput},
      {"-s - from the basis file by another name", "-s - <./basis.txt", "-b 'basis.txt' is the data file on standard input" + sameAsInput},
      {"-s - from the report file", "-s - --report rep.json <rep.json", "--report 'rep.json' is the data file on standard input" + sameAsInput},
      {"-s /dev/stdin from the usage file", "-s /dev/stdin <usage.txt", "-D 'usage.txt' is the data file '/dev/stdin'" + sameAsInput},
      {"--report - with standard error closed", "-s data.txt --report - 2>&-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory;
    WriteOldFiles(directory);
    directory.Write("rep.json", "old report\n");
    const ProgramRun run = Shell(directory, "exec @ -k 1 -D usage.txt -b basis.txt " + c.command);
    EXPECT_EQ(run.standardError, c.message.empty() ? "" : ProgramName() + ": " + c.message + "\n");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.standardOutput, "");
    ExpectOldFiles(directory);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("rep.json")), "old report\n");
    EXPECT_EQ(directory.List(), "basis.txt data.txt rep.json usage.txt ");
  }
}

// A failure while writing the second file (the basis is the larger one here) keeps both old files.
TEST_P(RunSafety, AFailureAfterTheRoundsKeepsBothOldFiles) {
  std::string wide = "1 2000 2\n";
  for (int j = 0; j < 2000; ++j) wide += j % 2 ? "1 " : "0 ";
  struct Case {
    const char* what;
    bool needsRoot;
    std::string command;
    std::string message;
  };
  const Case cases[] = {
      // The serial build: LLVM's OpenMP runtime (the race-detection build) cannot even start under
      // so small a limit, it needs a shared-memory file of its own.
      {"file size limit (SIGXFSZ ignored)", false, "ulimit -f 2; exec @S -s data.txt -k 1 -D usage.txt -b basis.txt",
       "cannot write result file 'basis.txt': File too large"},
      {"device that is full", true, "exec @ -s data.txt -k 1 -D usage.txt -b full", "cannot write result file 'full': No space left on device"},
  };
  for (const char* temporaryFiles : {"unnamed", "named"})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + temporaryFiles + " temporary files");
    if (c.needsRoot && geteuid() != 0) continue;
    TemporaryDirectory directory;
    directory.Write("data.txt", wide);
    directory.Write("usage.txt", kOldUsage);
    directory.Write("basis.txt", kOldBasis);
    if (c.needsRoot) {
      ASSERT_EQ(mknod(directory.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
    const std::string listing = directory.List();
    const ProgramRun run = Shell(directory, std::string("FACTORIZER_TEMPORARY_FILES=") + temporaryFiles + "; export FACTORIZER_TEMPORARY_FILES; " +
                                                c.command + " >/dev/null");
    const std::string program = ProgramName() + (c.command.find("@S") != std::string::npos ? "-serial" : "");
    EXPECT_EQ(run.standardError, program + ": " + c.message + "\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), kOldUsage);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), kOldBasis);
    EXPECT_EQ(directory.List(), listing);
  }
}

// Closed or broken standard descriptors: the round lines are lost and reported, the result files
// are written all the same; a closed standard error never lands in a file.
TEST_P(RunSafety, BrokenOrClosedStandardDescriptorsNeverCostTheResults) {
  const std::string lost = ProgramName() + ": cannot write the round lines to standard output\n";
  struct Case {
    const char* what;
    std::string command;
    int exitStatus;
    std::string standardError;
    bool written;  // the results were written (else the old files stay)
  };
  const Case cases[] = {
      {"standard output closed", "exec @ -s data.txt -k 1 -D usage.txt -b basis.txt >&-", 1, lost, true},
      {"standard output a pipe without reader (SIGPIPE ignored)",
       "mkfifo p; (exec 4<p) & exec >p; wait; exec @ -s data.txt -k 1 -D usage.txt -b basis.txt", 1, lost, true},
      {"standard error closed, with an error", "exec @ -s data.txt -k 7 -D usage.txt -b basis.txt 2>&-", 1, "", false},
      {"standard input closed", "exec @ -s data.txt -k 1 -D usage.txt -b basis.txt <&- >/dev/null", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory;
    WriteOldFiles(directory);
    const ProgramRun run = Shell(directory, c.command);
    EXPECT_EQ(run.standardError, c.standardError);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), c.written ? kUsage : kOldUsage);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), c.written ? kBasis : kOldBasis);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("data.txt")), kData);
    std::filesystem::remove(directory.File("p"));
    EXPECT_EQ(directory.List(), "basis.txt data.txt usage.txt ");
  }
}

// Every input error names the data file, the size limits included, and a name with control
// characters stays on one line.
TEST_P(RunSafety, InputErrorsNameTheDataFileOnOneLine) {
  struct Case {
    const char* what;
    const char* data;
    std::string dataName;
    std::string k;
    std::string message;
  };
  const std::string tooLarge = IsLevel()
      ? "the problem is too large: a factor vector of k·(s-1) = 1·2147483646 = 2147483646 bits must stay below 2147483584 bits"
      : "the problem is too large: a packed vector of m = 1 values with s = 2147483647 takes 2147483646 bits, more than the limit of 2147483584";
  const Case cases[] = {
      {"engine size limit", "1 1 2147483647\n", "data.txt", "1", "data file 'data.txt': " + tooLarge},
      {"line feed and escape in the name", nullptr, "bad\nname\033[2J.txt", "1",
       "cannot open data file 'bad\\nname\\033[2J.txt': No such file or directory"},
      {"control characters in a result name", kData, "data.txt", "1", "cannot create result file 'no\\tdir/u.txt': No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory;
    if (c.data != nullptr) directory.Write(c.dataName, c.data);
    std::vector<std::string> arguments = {"-s", c.dataName, "-k", c.k};
    if (std::string(c.what).find("result name") != std::string::npos) arguments.insert(arguments.end(), {"-D", "no\tdir/u.txt"});
    const ProgramRun run = Run(directory, arguments);
    EXPECT_EQ(run.standardError, ProgramName() + ": " + c.message + "\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1);
  }
}

// First SIGINT or SIGTERM mid-run: the best pair so far is written, the line names its objective,
// which the test recomputes from the files; the exit status is 128 + the signal.
TEST_P(RunSafety, InterruptedRunWritesTheBestPairSoFar) {
  const std::string data = LargeData();
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signalNumber));
    TemporaryDirectory directory, capture;
    directory.Write("data.txt", data);
    directory.Write("usage.txt", kOldUsage);
    directory.Write("basis.txt", kOldBasis);
    Child child = Start(GetParam(), {"-s", "data.txt", "-k", "10", "-D", "usage.txt", "-b", "basis.txt"}, directory, capture.File("err"));
    ASSERT_TRUE(child.ReadUntil("\n")) << "no round line arrived";
    const double bestBeforeSignal = BestPrinted(child.received);
    kill(child.pid, signalNumber);
    const int status = child.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
    const std::string standardError = TemporaryDirectory::Read(capture.File("err"));
    const std::string prefix = ProgramName() + ": interrupted after ";
    ASSERT_EQ(standardError.rfind(prefix, 0), 0u) << standardError;
    const double written = RecomputeObjective(data, TemporaryDirectory::Read(directory.File("usage.txt")),
                                              TemporaryDirectory::Read(directory.File("basis.txt")));
    const size_t of = standardError.find(" of 20 rounds: best result=");
    ASSERT_NE(of, std::string::npos) << standardError;
    EXPECT_EQ(standardError.substr(of), " of 20 rounds: best result=" + FormatObjective(written) + " written\n");
    const int numFinished = std::stoi(standardError.substr(prefix.size(), of - prefix.size()));
    EXPECT_GE(numFinished, 1);
    EXPECT_LT(numFinished, 20) << "the run was meant to be stopped mid-way";
    EXPECT_LE(written, bestBeforeSignal);
    EXPECT_EQ(child.received.find("Done:"), std::string::npos);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("data.txt")), data);
    EXPECT_EQ(directory.List(), "basis.txt data.txt usage.txt ");
  }
}

// A stop signal while the program waits for its input (a named pipe without a writer, standard
// input from a pipe that stays silent) or reads it (gzip files that inflate to 10^9 bytes, text
// and CSV) ends it within half a second: nothing is written, the status is the signal's.
TEST_P(RunSafety, AStopSignalEndsAWaitForOrAReadOfTheInput) {
  TemporaryDirectory bombs;
  std::string zeros;
  for (int i = 0; i < 500000; ++i) zeros += "0 ";
  WriteGzipMembers(bombs.File("bomb.txt.gz"), "1000 500000 2\n", zeros, 1000);
  std::string zeroRow = "0";
  for (int j = 1; j < 1000; ++j) zeroRow += ",0";
  std::string zeroRows;
  for (int row = 0; row < 500; ++row) zeroRows += zeroRow + "\n";
  WriteGzipMembers(bombs.File("bomb.csv.gz"), zeroRows, zeroRows, 999);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool standardInputIsPipe;  ///< standard input: the named pipe, whose writer the test holds
    const char* blockedIn;     ///< the kernel function the program waits in, or null: reading
    int signalNumber;
  };
  const Case cases[] = {
      {"named pipe without a writer", {"-s", "pipe"}, false, "wait_for_partner", SIGTERM},
      {"silent pipe on standard input", {"-s", "-"}, true, "pipe_read", SIGINT},
      {"compressed text bomb", {"-s", bombs.File("bomb.txt.gz")}, false, nullptr, SIGINT},
      {"compressed CSV bomb", {"-s", bombs.File("bomb.csv.gz")}, false, nullptr, SIGTERM},
  };
  for (const Case& c : cases) {
    if (c.blockedIn != nullptr && !kSignalsReachABlockedOpen) continue;
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory, capture;
    WriteOldFiles(directory);
    ASSERT_EQ(mkfifo(directory.File("pipe").c_str(), 0600), 0);
    // Read and write: the test holds a writer that never writes, and its open does not wait.
    const int writer = c.standardInputIsPipe ? open(directory.File("pipe").c_str(), O_RDWR) : -1;
    std::vector<std::string> arguments = c.arguments;
    for (const char* more : {"-k", "1", "-D", "usage.txt", "-b", "basis.txt"}) arguments.push_back(more);
    Child child = Start(GetParam(), arguments, directory, capture.File("err"), false,
                        c.standardInputIsPipe ? directory.File("pipe") : "");
    if (c.blockedIn != nullptr) {
      ASSERT_TRUE(WaitUntilBlockedIn(child.pid, c.blockedIn)) << "the program should wait for its input";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside the read of 10^9 bytes
    }
    const auto signalled = Clock::now();
    kill(child.pid, c.signalNumber);
    const int status = child.Finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    if (writer >= 0) close(writer);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signalNumber);
    EXPECT_LT(seconds, 0.5);
    EXPECT_EQ(TemporaryDirectory::Read(capture.File("err")), ProgramName() + ": interrupted before the first round: nothing written\n");
    EXPECT_EQ(child.received, "");
    ExpectOldFiles(directory);
    EXPECT_EQ(directory.List(), "basis.txt data.txt pipe usage.txt ");
  }
}

// SIGINT before the first round (while the data file, a named pipe, is being opened): nothing is
// written. SIGHUP mid-run, and a second signal while a result waits for a pipe's reader, end the
// program at once by that signal; the old files stay, no temporary file remains.
TEST_P(RunSafety, SignalsWithoutAResultKeepTheOldFiles) {
  {
    SCOPED_TRACE("SIGINT before the first round");
    TemporaryDirectory directory, capture;
    WriteOldFiles(directory);
    ASSERT_EQ(mkfifo(directory.File("pipe").c_str(), 0600), 0);
    Child child = Start(GetParam(), {"-s", "pipe", "-k", "1", "-D", "usage.txt", "-b", "basis.txt"}, directory, capture.File("err"));
    const int writer = open(directory.File("pipe").c_str(), O_WRONLY);  // returns once the program has opened it
    // The signal is pending before the data exists, so it arrives before any round can start;
    // it may end the program's wait for the data, so the write may find no reader (EPIPE).
    kill(child.pid, SIGINT);
    signal(SIGPIPE, SIG_IGN);
    const ssize_t written = write(writer, kData, std::strlen(kData));
    EXPECT_TRUE(written == static_cast<ssize_t>(std::strlen(kData)) || (written < 0 && errno == EPIPE)) << std::strerror(errno);
    close(writer);
    const int status = child.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(TemporaryDirectory::Read(capture.File("err")), ProgramName() + ": interrupted before the first round: nothing written\n");
    EXPECT_EQ(child.received, "");
    ExpectOldFiles(directory);
    EXPECT_EQ(directory.List(), "basis.txt data.txt pipe usage.txt ");
  }
  // Mid-run, with a report and named temporary files: no temporary file exists during the
  // rounds, none remains. SIGHUP ends the run at once; a first SIGINT stops it, and a second one
  // (sent once the usage result waits for its pipe's reader, as two SIGINTs sent together would
  // merge into one) ends it.
  const std::string data = LargeData();
  for (const bool hangUp : {true, false}) {
    if (!hangUp && !kSignalsReachABlockedOpen) break;
    SCOPED_TRACE(hangUp ? "SIGHUP mid-run" : "second SIGINT after the rounds");
    TemporaryDirectory directory, capture;
    directory.Write("data.txt", data);
    directory.Write("usage.txt", kOldUsage);
    directory.Write("basis.txt", kOldBasis);
    directory.Write("rep.json", "old report\n");
    ASSERT_EQ(mkfifo(directory.File("pipe").c_str(), 0600), 0);
    Child child = Start(GetParam(), {"-s", "data.txt", "-k", "10", "-b", "basis.txt", "-D", hangUp ? "usage.txt" : "pipe",
                                     "--report", "rep.json"},
                        directory, capture.File("err"), true);
    ASSERT_TRUE(child.ReadUntil("\n"));
    EXPECT_EQ(directory.List(), "basis.txt data.txt pipe rep.json usage.txt ") << "no temporary file while the rounds run";
    kill(child.pid, hangUp ? SIGHUP : SIGINT);
    if (!hangUp) {
      ASSERT_TRUE(WaitUntilBlockedIn(child.pid, "wait_for_partner")) << "the program should wait for a reader of its -D pipe";
      kill(child.pid, SIGINT);
    }
    const int status = child.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (hangUp ? SIGHUP : SIGINT)) << status;
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("usage.txt")), kOldUsage);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), kOldBasis);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("rep.json")), "old report\n");
    EXPECT_EQ(directory.List(), "basis.txt data.txt pipe rep.json usage.txt ");
  }
  for (const bool named : {false, true}) {
    if (!kSignalsReachABlockedOpen) break;
    SCOPED_TRACE(std::string("second signal while waiting for a pipe's reader, ") + (named ? "named" : "unnamed") + " temporary files");
    TemporaryDirectory directory, capture;
    WriteOldFiles(directory);
    ASSERT_EQ(mkfifo(directory.File("pipe").c_str(), 0600), 0);
    // The basis is written into its temporary file first; the usage pipe then waits for a reader.
    Child child = Start(GetParam(), {"-s", "data.txt", "-k", "1", "-b", "basis.txt", "-D", "pipe"}, directory, capture.File("err"), named);
    ASSERT_TRUE(child.ReadUntil("Done: best result=0"));
    ASSERT_TRUE(WaitUntilBlockedIn(child.pid, "wait_for_partner")) << "the program should wait for a reader of its -D pipe";
    if (named) {
      EXPECT_EQ(directory.List().rfind(".basis.txt.partial.", 0), 0u) << "the basis waits in its temporary file: " << directory.List();
    }
    // Two signals at once: whichever a thread handles second ends the program, by itself.
    kill(child.pid, SIGINT);
    kill(child.pid, SIGTERM);
    const int status = child.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT)) << status;
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), kOldBasis);
    EXPECT_EQ(directory.List(), "basis.txt data.txt pipe usage.txt ");
  }
}

// One stop signal while a result waits for its pipe's reader does not end that wait: the rounds
// are over, so the pair is written once a reader comes, and the status is the signal's. (An open
// that the signal interrupted used to fail the write: exit 1, neither file written.)
TEST_P(RunSafety, AFirstSignalWhileAResultWaitsForItsReaderStillWritesThePair) {
  if (!kSignalsReachABlockedOpen) GTEST_SKIP() << "signals do not reach a blocked open here";
  TemporaryDirectory reference, directory, capture;
  WriteOldFiles(reference);
  const std::vector<std::string> arguments = {"-s", "data.txt", "-k", "1", "--seed", "1", "-b", "basis.txt", "-D"};
  Child plain = Start(GetParam(), [&] { auto a = arguments; a.push_back("usage.txt"); return a; }(), reference, capture.File("plain"));
  ASSERT_EQ(plain.Finish(), 0);
  WriteOldFiles(directory);
  ASSERT_EQ(mkfifo(directory.File("pipe").c_str(), 0600), 0);
  Child child = Start(GetParam(), [&] { auto a = arguments; a.push_back("pipe"); return a; }(), directory, capture.File("err"));
  ASSERT_TRUE(WaitUntilBlockedIn(child.pid, "wait_for_partner")) << "the program should wait for a reader of its -D pipe";
  kill(child.pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(WaitUntilBlockedIn(child.pid, "wait_for_partner")) << "the wait for a reader should go on after one signal";
  const std::string usage = TemporaryDirectory::Read(directory.File("pipe"));  // the reader
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 130) << TemporaryDirectory::Read(capture.File("err"));
  EXPECT_EQ(usage, TemporaryDirectory::Read(reference.File("usage.txt")));
  EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), TemporaryDirectory::Read(reference.File("basis.txt")));
  EXPECT_EQ(directory.List(), "basis.txt data.txt pipe usage.txt ");
}

// --sweep A:B writes a file pair per step; the same guarantees hold for every step's files.
class SweepSafety : public RunSafety {
 protected:
  /// A data file for a quick sweep: n × m, s = 2, each value 1 with probability 0.3.
  static std::string SweepData(int n, int m) {
    std::mt19937 generator(11);
    std::string data = std::to_string(n) + " " + std::to_string(m) + " 2\n";
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < m; ++j) data += generator() % 10 < 3 ? "1 " : "0 ";
      data += '\n';
    }
    return data;
  }
  /// The k and objective of every step line in `output`, in order.
  static std::vector<std::pair<int, std::string>> StepLines(const std::string& output) {
    std::vector<std::pair<int, std::string>> steps;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.rfind("k=", 0), 0u) << line;
      const size_t objective = line.find(" objective="), explained = line.find(" explained=");
      if (objective == std::string::npos || explained == std::string::npos) continue;
      steps.emplace_back(std::stoi(line.substr(2, objective - 2)), line.substr(objective + 11, explained - objective - 11));
    }
    return steps;
  }
};

// Every step's names are checked before any work, with the default mode's refusals (exit 2), or
// probed (exit 1); nothing is written, the data file is intact.
TEST_P(SweepSafety, RefusesEveryStepsNamesBeforeAnyWork) {
  ExpectRefusals({
      {"a step file is the data file", [](const TemporaryDirectory& d) { d.Write("data.k1.txt", kData); },
       {"-s", "data.k1.txt", "--sweep", "1:1", "-D", "data.txt"},
       "-D 'data.k1.txt' is the data file 'data.k1.txt'; a result file must not replace the input"},
      {"usage and basis of one step", nullptr, {"-s", "data.txt", "--sweep", "2:2", "-D", "u.txt", "-b", "u.txt"},
       "-D and -b both name 'u.k2.txt'; each result needs a file of its own"},
      {"one step's files by two paths", nullptr, {"-s", "data.txt", "--sweep", "1:3", "-D", "u.txt", "-b", "./u.txt"},
       "-D 'u.k1.txt' and -b './u.k1.txt' name the same file; each result needs a file of its own"},
      {"two steps by a symlink", [](const TemporaryDirectory& d) { std::filesystem::create_symlink("u.k3.txt", d.File("u.k1.txt")); },
       {"-s", "data.txt", "--sweep", "1:3", "-D", "u.txt"},
       "-D 'u.k1.txt' and -D 'u.k3.txt' name the same file; each result needs a file of its own"},
      {"-D -", nullptr, {"-s", "data.txt", "--sweep", "1:2", "-D", "-"},
       "-D -: '-' is not a result file name; write -D /dev/stdout for standard output"},
      {"a later step cannot be created", [](const TemporaryDirectory& d) { ASSERT_EQ(mkdir(d.File("b.k3").c_str(), 0700), 0); },
       {"-s", "data.txt", "--sweep", "1:3", "-D", "u.txt", "-b", "b"}, "cannot create result file 'b.k3': Is a directory", 1},
  }, false);
}

// A destination that is not a file of its own keeps its name and receives every step's file in
// turn, each before the step's line; no file named after it appears.
TEST_P(SweepSafety, DevicesAndDescriptorsReceiveEveryStepInPlace) {
  TemporaryDirectory directory;
  directory.Write("data.txt", kData);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod(directory.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const std::vector<std::string> arguments = {"-s", "data.txt", "--sweep", "1:2", "-D", "/dev/stdout", "-b", root ? "null" : "/dev/null"};
  const ProgramRun run = RunProgram(GetParam(), arguments, {.workingDirectory = directory.path});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string usageK1 = "3\n1\n3\n2 \n2 \n2 \n";
  const std::string usageK2 = "3\n2\n3\n2 0 \n2 0 \n2 0 \n";
  const std::string expected = usageK1 + "k=1 objective=0 explained=1.000000 seconds=";
  EXPECT_EQ(run.standardOutput.rfind(expected, 0), 0u) << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("\n" + usageK2 + "k=2 objective=0 "), std::string::npos) << run.standardOutput;
  EXPECT_EQ(directory.List(), root ? "data.txt null " : "data.txt ");
  if (root) {
    struct stat status;
    ASSERT_EQ(stat(directory.File("null").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device node stays a device node";
  }
}

// A step's two files are written completely before either is renamed, and its line is printed
// only after that: a write that fails leaves that step's old files and shows no line for it; the
// steps before it stay written.
TEST_P(SweepSafety, AStepIsWrittenWhole) {
  // m = 700, s = 2: the basis file of k = 1 has 2108 bytes, that of k = 2 3508; the limit is 3072
  // (/bin/sh, dash, counts ulimit -f in 512-byte blocks).
  TemporaryDirectory directory;
  directory.Write("wide.txt", SweepData(2, 700));
  for (const char* name : {"wu.k1.txt", "wb.k1.txt", "wu.k2.txt", "wb.k2.txt"}) directory.Write(name, kOldUsage);
  struct Case {
    const char* sweep;
    int numStepsWritten;
  };
  for (const Case c : {Case{"2:2", 0}, Case{"1:2", 1}}) {
    SCOPED_TRACE(c.sweep);
    const ProgramRun run = Shell(directory, std::string("ulimit -f 6; exec @S -s wide.txt -D wu.txt -b wb.txt --sweep ") + c.sweep);
    EXPECT_EQ(run.standardError, ProgramName() + "-serial: cannot write result file 'wb.k2.txt': File too large\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(StepLines(run.standardOutput).size(), static_cast<size_t>(c.numStepsWritten)) << run.standardOutput;
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("wu.k2.txt")), kOldUsage);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("wb.k2.txt")), kOldUsage);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("wb.k1.txt")) != kOldUsage, c.numStepsWritten == 1);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("wu.k1.txt")) != kOldUsage, c.numStepsWritten == 1);
    EXPECT_EQ(directory.List(), "wb.k1.txt wb.k2.txt wide.txt wu.k1.txt wu.k2.txt ");
  }
}

// Descriptors are opened per step: 202 result files under a limit of 64 open descriptors.
TEST_P(SweepSafety, ManyStepsUnderADescriptorLimit) {
  TemporaryDirectory directory;
  directory.Write("tall.txt", SweepData(120, 8));
  const ProgramRun run = Shell(directory, "ulimit -n 64; exec @S -s tall.txt --sweep 0:100 -D u -b b --rounds 1");
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.exitStatus, 0);
  const auto steps = StepLines(run.standardOutput);
  ASSERT_EQ(steps.size(), 101u);
  EXPECT_EQ(steps.back().first, 100);
  int numFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path)) numFiles += entry.path().filename().string() != "tall.txt";
  EXPECT_EQ(numFiles, 202);
  EXPECT_EQ(Numbers(TemporaryDirectory::Read(directory.File("u.k100"))).at(1), 100);
}

// The first SIGINT or SIGTERM mid-sweep: the steps finished before it are written (their files
// hold the pairs their lines describe), the step it cut short is not, the line names the last
// step, and the exit status is 128 + the signal.
TEST_P(SweepSafety, InterruptedSweepWritesTheStepsItFinished) {
  const std::string data = SweepData(600, 200);
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signalNumber));
    TemporaryDirectory directory, capture;
    directory.Write("data.txt", data);
    Child child = Start(GetParam(),
                        {"-s", "data.txt", "--sweep", "0:100", "-D", "u.txt", "-b", "b.txt", "--rounds", "2", "--sweep-table", "t.csv",
                         "--report", "r.json"},
                        directory, capture.File("err"), true);
    ASSERT_TRUE(child.ReadUntil("k=1 ")) << "no step line arrived";
    kill(child.pid, signalNumber);
    const int status = child.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
    const auto steps = StepLines(child.received);
    ASSERT_GE(steps.size(), 2u);
    const int last = steps.back().first;
    EXPECT_LT(last, 100) << "the sweep was meant to be stopped mid-way";
    EXPECT_EQ(TemporaryDirectory::Read(capture.File("err")),
              ProgramName() + ": interrupted after k = " + std::to_string(last) + " of 0..100\n");
    std::string listing;
    std::vector<std::string> names = {"data.txt", "r.json", "t.csv"};
    for (int k = 0; k <= last; ++k) {
      names.push_back("b.k" + std::to_string(k) + ".txt");
      names.push_back("u.k" + std::to_string(k) + ".txt");
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) listing += name + " ";
    EXPECT_EQ(directory.List(), listing) << "every finished step, nothing of the cut one, no temporary file";
    // The table and the report hold the steps written: a row each, then the suggestion.
    const std::string table = TemporaryDirectory::Read(directory.File("t.csv"));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), static_cast<std::ptrdiff_t>(steps.size()) + 2) << table;
    EXPECT_NE(table.find("\n" + std::to_string(last) + ","), std::string::npos) << table;
    const std::string report = TemporaryDirectory::Read(directory.File("r.json"));
    EXPECT_NE(report.find("\"sweep_last\": 100,\n  \"interrupted\": true,"), std::string::npos) << report.substr(0, 200);
    size_t numRecords = 0;
    for (size_t at = 0; (at = report.find("\"factors\": ", at)) != std::string::npos; ++at) ++numRecords;
    EXPECT_EQ(numRecords, steps.size());
    for (const auto& [k, objective] : {steps.front(), steps.back()}) {
      SCOPED_TRACE("k=" + std::to_string(k));
      const std::string suffix = ".k" + std::to_string(k) + ".txt";
      EXPECT_EQ(FormatObjective(RecomputeObjective(data, TemporaryDirectory::Read(directory.File("u" + suffix)),
                                                   TemporaryDirectory::Read(directory.File("b" + suffix)))),
                objective);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PackedFactorizer, SweepSafety, testing::Values(PACKED_FACTORIZER_PATH));

INSTANTIATE_TEST_SUITE_P(BothPrograms, RunSafety, testing::Values(PACKED_FACTORIZER_PATH, LEVEL_FACTORIZER_PATH),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).ends_with("level-factorizer") ? "Level" : "Packed";
                         });

}  // namespace
