/*
 * Takes a writer through Prepare and then Write in a fresh temporary directory and compares the
 * bytes and file names left on disk. The values are computed from line and position, so a
 * misplaced one shows up in the comparison. The destination keeps its old contents until Write
 * succeeds. When either step returns false, the reason is read from GetErrorMessage.
 */
#include "common/ResultFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ResultValueSource.h"
#include "tests/common/TemporaryDirectory.h"

namespace {

// Value (line, position) = 10·line + position, so every place in the file is distinguishable.
class CountingSource : public ResultValueSource {
 public:
  // Values are unique only while position stays below 10, as (0, 10) and (1, 0) both give 10; the
  // tests here use at most three positions.
  int32_t GetValue(int32_t line, int32_t position) const override { return 10 * line + position; }
};

TEST(ResultFileWriter, WritesHeaderAndLinesWithTrailingBlanks) {
  TemporaryDirectory directory;
  CountingSource source;
  struct Case {
    int32_t numLines, numValuesPerLine, numScaleValues;
    const char* expected;
  };
  // The header is three numbers on their own lines, and each value is followed by a blank. With no
  // values per line, each line is still written as a bare newline, so {3, 0, 2} ends in three of
  // them.
  const Case cases[] = {
      {2, 3, 40, "2\n3\n40\n0 1 2 \n10 11 12 \n"},
      {3, 0, 2, "3\n0\n2\n\n\n\n"},
      {1, 1, 5, "1\n1\n5\n0 \n"},
  };
  for (const Case& c : cases) {
    std::string fileName = directory.File("result.txt");
    ResultFileWriter writer(fileName.c_str());
    ASSERT_TRUE(writer.Prepare()) << writer.GetErrorMessage();
    ASSERT_TRUE(writer.Write(c.numLines, c.numValuesPerLine, c.numScaleValues, &source)) << writer.GetErrorMessage();
    EXPECT_EQ(TemporaryDirectory::Read(fileName), c.expected);
    EXPECT_EQ(directory.List(), "result.txt ") << "no temporary file may remain";
  }
}

TEST(ResultFileWriter, LargeOutputCrossesTheBufferIntact) {
  TemporaryDirectory directory;
  CountingSource source;
  std::string fileName = directory.File("big.txt");
  ResultFileWriter writer(fileName.c_str());
  ASSERT_TRUE(writer.Prepare());
  // This makes about 2.2 MB, with values growing from one digit to six, so line lengths vary
  // across the output.
  const int32_t numLines = 100000, numValuesPerLine = 3;
  ASSERT_TRUE(writer.Write(numLines, numValuesPerLine, 2, &source));
  std::string expected = "100000\n3\n2\n";
  for (int32_t line = 0; line < numLines; ++line) {
    for (int32_t position = 0; position < numValuesPerLine; ++position) expected += std::to_string(10 * line + position) + " ";
    expected += "\n";
  }
  EXPECT_EQ(TemporaryDirectory::Read(fileName), expected);
}

TEST(ResultFileWriter, ReplacesAnExistingFileOnlyWhenComplete) {
  TemporaryDirectory directory;
  CountingSource source;
  std::string fileName = directory.Write("result.txt", "old contents\n");
  {
    // The inner scope destroys this writer after Prepare without a Write, so its destructor has to
    // do the cleanup.
    ResultFileWriter abandoned(fileName.c_str());
    ASSERT_TRUE(abandoned.Prepare());
    EXPECT_EQ(TemporaryDirectory::Read(fileName), "old contents\n");
  }
  EXPECT_EQ(TemporaryDirectory::Read(fileName), "old contents\n");
  EXPECT_EQ(directory.List(), "result.txt ") << "an abandoned writer removes its temporary file";

  ResultFileWriter writer(fileName.c_str());
  ASSERT_TRUE(writer.Prepare());
  ASSERT_TRUE(writer.Write(1, 2, 3, &source));
  EXPECT_EQ(TemporaryDirectory::Read(fileName), "1\n2\n3\n0 1 \n");
  struct stat status;
  ASSERT_EQ(stat(fileName.c_str(), &status), 0);
  // The mask can only be read by setting it, so it is set to 0 and put straight back. A mask of
  // 022 gives an expected mode of 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(ResultFileWriter, ReportsDestinationsThatCannotBeCreated) {
  TemporaryDirectory directory;
  std::string missingDirectory = directory.File("no/such/dir/result.txt");
  ResultFileWriter inMissingDirectory(missingDirectory.c_str());
  EXPECT_FALSE(inMissingDirectory.Prepare());
  EXPECT_EQ(inMissingDirectory.GetErrorMessage(),
            "cannot create result file '" + missingDirectory + "': No such file or directory");

  // A directory as destination must already be refused by Prepare, before any values are written.
  ResultFileWriter ontoDirectory(directory.path.c_str());
  EXPECT_FALSE(ontoDirectory.Prepare());
  EXPECT_EQ(ontoDirectory.GetErrorMessage(), "cannot create result file '" + directory.path + "': Is a directory");

  if (geteuid() != 0) {  // root writes into read-only directories regardless
    // Without write permission no entry can be created here. The directory is still empty, so it
    // can be removed in this mode.
    std::filesystem::permissions(directory.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string readOnly = directory.File("result.txt");
    ResultFileWriter inReadOnlyDirectory(readOnly.c_str());
    EXPECT_FALSE(inReadOnlyDirectory.Prepare());
    EXPECT_EQ(inReadOnlyDirectory.GetErrorMessage(), "cannot create result file '" + readOnly + "': Permission denied");
  }
}

// A write that fails part-way (here: the file size limit, as a full disk would) is reported and
// leaves the old file and no temporary file behind. Runs in a child process because it lowers
// the process's file size limit.
TEST(ResultFileWriter, WriteFailureKeepsTheOldFile) {
  TemporaryDirectory directory;
  std::string fileName = directory.Write("result.txt", "old contents\n");
  auto failingWrite = [&]() {
    // The default action of SIGXFSZ would kill the process; when it is ignored, the write fails
    // with EFBIG, the "File too large" expected below.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    CountingSource source;
    ResultFileWriter writer(fileName.c_str());
    // Each exit code names one outcome: 2 for a failed Prepare, 3 for a Write that wrongly
    // succeeds, 4 for a different message. std::exit does not destroy local objects, so the
    // writer's destructor never runs here and Write itself must remove the temporary file.
    if (!writer.Prepare()) std::exit(2);
    if (writer.Write(100000, 3, 2, &source)) std::exit(3);
    if (writer.GetErrorMessage() != "cannot write result file '" + fileName + "': File too large") std::exit(4);
    std::exit(0);
  };
  EXPECT_EXIT(failingWrite(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(TemporaryDirectory::Read(fileName), "old contents\n");
  EXPECT_EQ(directory.List(), "result.txt ");
}

}  // namespace
