/**
 * @file ResultDestinationTest.cpp
 * @brief Both factorizers end to end on every kind of result destination, and the report of
 *        all three programs on every kind of report destination.
 *
 * Each case names a usage destination (-D) and a basis file (-b) and checks, for packed-factorizer
 * and level-factorizer alike: standard error, exit status, where each result went and what each
 * named entry is afterwards (a symlink stays a symlink, a device node stays a device node, a
 * pipe's reader receives the file), the data file intact, and no temporary file left. The data
 * has three equal rows, so every random draw gives the same factorization.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

const char* const kData = "3 4 3\n0 2 1 2\n0 2 1 2\n0 2 1 2\n";
const char* const kUsage = "3\n1\n3\n2 \n2 \n2 \n";
const char* const kBasis = "4\n1\n3\n0 \n2 \n1 \n2 \n";

class ResultDestination : public testing::TestWithParam<const char*> {
 protected:
  static std::string ProgramName() {
    const std::string path = GetParam();
    return path.substr(path.rfind('/') + 1);
  }
  /// The standard output of a successful run: the round lines and the final line (which
  /// level-factorizer leaves without a line end).
  static std::string RoundLines() {
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += "Iteration " + std::to_string(i) + ": 0" + (i == 0 ? " (best so far)" : "") + "\n";
    return lines + "Done: best result=0" + (ProgramName().starts_with("level") ? "" : "\n");
  }
  /// Runs in `where` (the fixture's directory by default) with -D usageName -b basis.txt.
  static ProgramRun Run(const std::string& usageName, const TemporaryDirectory& where) {
    return RunProgram(GetParam(), {"-s", "data.txt", "-k", "1", "-D", usageName, "-b", "basis.txt"}, {.workingDirectory = where.path});
  }
  ProgramRun Run(const std::string& usageName) { return Run(usageName, directory); }
  TemporaryDirectory directory;
};

TEST_P(ResultDestination, EveryKindOfDestinationGetsTheResultItsOwnWay) {
  struct Case {
    const char* what;
    std::function<void(const TemporaryDirectory&)> setUp;
    std::string usageName;
    const char* usageIn;      // file holding the usage result afterwards
    const char* kindOfName;   // what the -D name is afterwards
    const char* listing;      // directory afterwards
  };
  const std::string longName = std::string(251, 'u') + ".txt";
  const Case cases[] = {
      {"new file", nullptr, "usage.txt", "usage.txt", "regular", "basis.txt data.txt usage.txt "},
      {"old file replaced", [](const TemporaryDirectory& d) { d.Write("usage.txt", "old\n"); }, "usage.txt", "usage.txt", "regular",
       "basis.txt data.txt usage.txt "},
      {"symlink: its target is replaced, the link stays",
       [](const TemporaryDirectory& d) {
         d.Write("target.txt", "old\n");
         std::filesystem::create_symlink("target.txt", d.File("link.txt"));
       },
       "link.txt", "target.txt", "symlink", "basis.txt data.txt link.txt target.txt "},
      {"dangling symlink: its target is created",
       [](const TemporaryDirectory& d) { std::filesystem::create_symlink("made.txt", d.File("link.txt")); }, "link.txt", "made.txt",
       "symlink", "basis.txt data.txt link.txt made.txt "},
      {"a valid name of 255 bytes", nullptr, longName, longName.c_str(), "regular",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory;  // each case in a directory of its own
    directory.Write("data.txt", kData);
    if (c.setUp) c.setUp(directory);
    const ProgramRun run = Run(c.usageName, directory);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, RoundLines());
    EXPECT_EQ(TemporaryDirectory::Read(directory.File(c.usageIn)), kUsage);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), kBasis);
    EXPECT_EQ(TemporaryDirectory::Read(directory.File("data.txt")), kData);
    EXPECT_EQ(FileKindOf(directory.File(c.usageName)), c.kindOfName);
    EXPECT_EQ(directory.List(), c.listing ? std::string(c.listing) : "basis.txt data.txt " + longName + " ");
  }
}

TEST_P(ResultDestination, NamedPipeReaderReceivesTheFile) {
  directory.Write("data.txt", kData);
  ASSERT_EQ(mkfifo(directory.File("pipe").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = TemporaryDirectory::Read(directory.File("pipe")); });
  const ProgramRun run = Run("pipe");
  reader.join();
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(received, kUsage);
  EXPECT_EQ(FileKindOf(directory.File("pipe")), "fifo");
  EXPECT_EQ(directory.List(), "basis.txt data.txt pipe ");
}

// /dev/stdout follows the round lines on standard output (here a regular file: not replaced,
// appended to); /dev/fd/3 on a pipe, as a process substitution gives it, reaches the reader.
TEST_P(ResultDestination, StandardOutputAndDescriptorsAreWrittenThrough) {
  directory.Write("data.txt", kData);
  const ProgramRun toStandardOutput = Run("/dev/stdout");
  EXPECT_EQ(toStandardOutput.standardError, "");
  EXPECT_EQ(toStandardOutput.exitStatus, 0);
  EXPECT_EQ(toStandardOutput.standardOutput, RoundLines() + kUsage);
  EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), kBasis);

  const ProgramRun throughPipe = RunProgram(
      "/bin/sh", {"-c", std::string("'") + GetParam() + "' -s data.txt -k 1 -D /dev/fd/3 -b basis.txt 3>&1 >/dev/null | cat > piped.txt"},
      {.workingDirectory = directory.path});
  EXPECT_EQ(throughPipe.standardError, "");
  EXPECT_EQ(throughPipe.exitStatus, 0);
  EXPECT_EQ(TemporaryDirectory::Read(directory.File("piped.txt")), kUsage);
  EXPECT_EQ(directory.List(), "basis.txt data.txt piped.txt ");
}

// Device nodes made in the test's directory, never the real /dev.
TEST_P(ResultDestination, DeviceNodesStayDeviceNodes) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  directory.Write("data.txt", kData);
  ASSERT_EQ(mknod(directory.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(directory.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const ProgramRun toNull = Run("null");
  EXPECT_EQ(toNull.standardError, "");
  EXPECT_EQ(toNull.exitStatus, 0);
  EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), kBasis);

  directory.Write("basis.txt", "old basis\n");
  const ProgramRun toFull = Run("full");
  EXPECT_EQ(toFull.standardError, ProgramName() + ": cannot write result file 'full': No space left on device\n");
  EXPECT_EQ(toFull.exitStatus, 1);
  EXPECT_EQ(TemporaryDirectory::Read(directory.File("basis.txt")), "old basis\n") << "nothing is replaced after a failure";
  EXPECT_EQ(FileKindOf(directory.File("null")), "char device");
  EXPECT_EQ(FileKindOf(directory.File("full")), "char device");
  EXPECT_EQ(directory.List(), "basis.txt data.txt full null ");
}

// The report (--report) of all three programs that write one follows the same rule: every kind
// of destination, the refusal of a directory, and names that are not UTF-8.
class ReportDestination : public testing::TestWithParam<const char*> {
 protected:
  static std::string ProgramName() {
    const std::string path = GetParam();
    return path.substr(path.rfind('/') + 1);
  }
  /// The program's arguments with `reportName` as the report: the factorizers factorize
  /// data.txt into usage.txt and basis.txt, factorization-score scores that pair.
  static std::vector<std::string> Arguments(const std::string& reportName) {
    if (ProgramName() == "factorization-score") return {"-s", "data.txt", "-D", "usage.txt", "-b", "basis.txt", "--report", reportName};
    return {"-s", "data.txt", "-k", "1", "-D", "usage.txt", "-b", "basis.txt", "--report", reportName};
  }
  /// The directory with the data file and the pair the factorizers write for it.
  static void WriteInputs(const TemporaryDirectory& where) {
    where.Write("data.txt", kData);
    where.Write("usage.txt", kUsage);
    where.Write("basis.txt", kBasis);
  }
  /// Expects `text` to be this program's JSON report on the three files (error 0).
  static void ExpectReport(const std::string& text) {
    ASSERT_TRUE(nlohmann::json::accept(text)) << "not JSON: " << text;
    const nlohmann::json report = nlohmann::json::parse(text);
    EXPECT_EQ(report["program"], ProgramName());
    EXPECT_EQ(report["data_file"], "data.txt");
    EXPECT_EQ(report.contains("best") ? report["best"]["error"] : report["error"], 0);
  }
  static std::string Command(const std::string& reportName) {
    std::string command = std::string("'") + GetParam() + "'";
    for (const std::string& argument : Arguments(reportName)) command += " '" + argument + "'";
    return command;
  }
};

TEST_P(ReportDestination, TheReportIsWrittenAsAResultFile) {
  struct Case {
    const char* what;
    std::function<void(const TemporaryDirectory&)> setUp;
    std::string reportName;
    const char* reportIn;    // file holding the report afterwards
    const char* kindOfName;  // what the --report name is afterwards
    const char* listing;     // directory afterwards
  };
  const Case cases[] = {
      {"new file", nullptr, "rep.json", "rep.json", "regular", "basis.txt data.txt rep.json usage.txt "},
      {"old file replaced, its permissions kept",
       [](const TemporaryDirectory& d) {
         d.Write("rep.json", "old\n");
         chmod(d.File("rep.json").c_str(), 0640);
       },
       "rep.json", "rep.json", "regular", "basis.txt data.txt rep.json usage.txt "},
      {"symlink: its target is replaced, the link stays",
       [](const TemporaryDirectory& d) {
         d.Write("target.json", "old\n");
         std::filesystem::create_symlink("target.json", d.File("link.json"));
       },
       "link.json", "target.json", "symlink", "basis.txt data.txt link.json target.json usage.txt "},
      {"dangling symlink: its target is created",
       [](const TemporaryDirectory& d) { std::filesystem::create_symlink("made.json", d.File("link.json")); }, "link.json",
       "made.json", "symlink", "basis.txt data.txt link.json made.json usage.txt "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory;
    WriteInputs(directory);
    if (c.setUp) c.setUp(directory);
    const ProgramRun run = RunProgram(GetParam(), Arguments(c.reportName), {.workingDirectory = directory.path});
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
    ExpectReport(TemporaryDirectory::Read(directory.File(c.reportIn)));
    EXPECT_EQ(FileKindOf(directory.File(c.reportName)), c.kindOfName);
    EXPECT_EQ(directory.List(), c.listing);
    if (std::string(c.what).find("permissions") != std::string::npos) {
      struct stat status;
      ASSERT_EQ(stat(directory.File("rep.json").c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
  }
}

// Destinations that are written in place: a named pipe's reader, a descriptor (as a process
// substitution gives it), device nodes made here (never the real /dev); and a directory refused.
TEST_P(ReportDestination, PipesDescriptorsAndDevicesAreWrittenInPlace) {
  {
    SCOPED_TRACE("named pipe with a reader");
    TemporaryDirectory directory;
    WriteInputs(directory);
    ASSERT_EQ(mkfifo(directory.File("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = TemporaryDirectory::Read(directory.File("pipe")); });
    const ProgramRun run = RunProgram(GetParam(), Arguments("pipe"), {.workingDirectory = directory.path});
    reader.join();
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
    ExpectReport(received);
    EXPECT_EQ(FileKindOf(directory.File("pipe")), "fifo");
    EXPECT_EQ(directory.List(), "basis.txt data.txt pipe usage.txt ");
  }
  {
    SCOPED_TRACE("/dev/fd/3 on a pipe");
    TemporaryDirectory directory;
    WriteInputs(directory);
    const ProgramRun run =
        RunProgram("/bin/sh", {"-c", Command("/dev/fd/3") + " 3>&1 >/dev/null | cat > piped.json"}, {.workingDirectory = directory.path});
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitStatus, 0);
    ExpectReport(TemporaryDirectory::Read(directory.File("piped.json")));
    EXPECT_EQ(directory.List(), "basis.txt data.txt piped.json usage.txt ");
  }
  {
    SCOPED_TRACE("a directory");
    TemporaryDirectory directory;
    WriteInputs(directory);
    std::filesystem::create_directory(directory.File("sub"));
    const ProgramRun run = RunProgram(GetParam(), Arguments("sub"), {.workingDirectory = directory.path});
    EXPECT_EQ(run.standardError, ProgramName() + ": cannot create report file 'sub': Is a directory\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(directory.List(), "basis.txt data.txt sub usage.txt ");
  }
  if (geteuid() != 0) GTEST_SKIP() << "device nodes: mknod needs root";
  TemporaryDirectory directory;
  WriteInputs(directory);
  ASSERT_EQ(mknod(directory.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(directory.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const ProgramRun toNull = RunProgram(GetParam(), Arguments("null"), {.workingDirectory = directory.path});
  EXPECT_EQ(toNull.standardError, "");
  EXPECT_EQ(toNull.exitStatus, 0);
  const ProgramRun toFull = RunProgram(GetParam(), Arguments("full"), {.workingDirectory = directory.path});
  EXPECT_EQ(toFull.standardError, ProgramName() + ": cannot write report file 'full': No space left on device\n");
  EXPECT_EQ(toFull.exitStatus, 1);
  EXPECT_EQ(FileKindOf(directory.File("null")), "char device");
  EXPECT_EQ(FileKindOf(directory.File("full")), "char device");
  EXPECT_EQ(directory.List(), "basis.txt data.txt full null usage.txt ");
}

// File names that are not UTF-8 (data, result and report names): the report is valid JSON, each
// such byte U+FFFD, the run succeeds and leaves no temporary file.
TEST_P(ReportDestination, NamesThatAreNotUtf8GiveValidJson) {
  for (const char* temporaryFiles : {"unnamed", "named"}) {
    SCOPED_TRACE(std::string(temporaryFiles) + " temporary files");
    TemporaryDirectory directory;
    const std::string data = "gr\xe9" "des.txt", usage = "u\xff.txt", report = "r\xe9.json";
    directory.Write(data, kData);
    directory.Write(usage, kUsage);
    directory.Write("basis.txt", kBasis);
    std::string command = std::string("FACTORIZER_TEMPORARY_FILES=") + temporaryFiles + " '" + GetParam() + "' -s '" + data +
                          "' -D '" + usage + "' -b basis.txt --report '" + report + "'";
    if (ProgramName() != "factorization-score") command += " -k 1";
    const ProgramRun run = RunProgram("/bin/sh", {"-c", command + " >/dev/null"}, {.workingDirectory = directory.path});
    EXPECT_EQ(run.standardError, "");
    ASSERT_EQ(run.exitStatus, 0);
    const std::string text = TemporaryDirectory::Read(directory.File(report));
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["data_file"], "gr\xef\xbf\xbd" "des.txt");
    EXPECT_EQ(parsed["usage_file"], "u\xef\xbf\xbd.txt");
    EXPECT_EQ(directory.List(), "basis.txt " + data + " " + report + " " + usage + " ");
  }
}

INSTANTIATE_TEST_SUITE_P(ThreePrograms, ReportDestination,
                         testing::Values(PACKED_FACTORIZER_PATH, LEVEL_FACTORIZER_PATH, FACTORIZATION_SCORE_PATH),
                         [](const testing::TestParamInfo<const char*>& info) {
                           const std::string path = info.param;
                           return path.ends_with("level-factorizer") ? "Level" : path.ends_with("score") ? "Score" : "Packed";
                         });

INSTANTIATE_TEST_SUITE_P(BothPrograms, ResultDestination, testing::Values(PACKED_FACTORIZER_PATH, LEVEL_FACTORIZER_PATH),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).ends_with("level-factorizer") ? "Level" : "Packed";
                         });

}  // namespace
