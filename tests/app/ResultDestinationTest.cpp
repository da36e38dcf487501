/**
 * @file ResultDestinationTest.cpp
 * @brief Both factorizers end to end on every kind of result destination.
 *
 * Each case names a usage destination (-D) and a basis file (-b) and checks, for packed-factorizer
 * and level-factorizer alike: standard error, exit status, where each result went and what each
 * named entry is afterwards (a symlink stays a symlink, a device node stays a device node, a
 * pipe's reader receives the file), the data file intact, and no temporary file left. The data
 * has three equal rows, so every random draw gives the same factorization.
 */
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(BothPrograms, ResultDestination, testing::Values(PACKED_FACTORIZER_PATH, LEVEL_FACTORIZER_PATH),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).ends_with("level-factorizer") ? "Level" : "Packed";
                         });

}  // namespace
