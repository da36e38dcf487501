/*
 * Checks a writer that turns a value source into text and lets it replace a regular file only when
 * it is complete. A typical test makes a fresh temporary directory, calls Prepare and then Write,
 * or WriteContents followed by Commit, and compares the bytes read back, the error text and the
 * directory listing. The sources compute each value from its line and position, so the expected
 * text can be built independently. Pipes, descriptors and device nodes have to be written in place
 * instead of being replaced. Steps that lower process limits run in a child process.
 */
#include "output/ResultFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "output/ResultValueSource.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Value (line, position) = 10·line + position, so every place in the file is distinguishable.
class CountingSource : public ResultValueSource {
 public:
  int32_t GetValue(int32_t line, int32_t position) const override { return 10 * line + position; }
};

// The header is the line count, the values per line and the scale, one to a line. Each value is
// followed by a blank, the last one too, so a line without values is just a line feed.
TEST(ResultFileWriter, WritesHeaderAndLinesWithTrailingBlanks) {
  TemporaryDirectory directory;
  CountingSource source;
  struct Case {
    int32_t numLines, numValuesPerLine, numScaleValues;
    const char* expected;
  };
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
  // Gives a little over 2 MB of text. The values reach 999992 while the scale passed is 2, so the
  // scale goes into the header and does not bound the values written.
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
    // Prepared but never written. Its destructor runs at the end of this block, and the old file
    // has to survive both the preparation and the destruction.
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
  // The umask can only be read by setting it, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // With a umask of 022 this is 0644. A replacement left with the tight mode of a private
  // temporary file, such as 0600, would fail here.
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(ResultFileWriter, ReportsDestinationsThatCannotBeCreated) {
  TemporaryDirectory directory;
  std::string missingDirectory = directory.File("no/such/dir/result.txt");
  ResultFileWriter inMissingDirectory(missingDirectory.c_str());
  EXPECT_FALSE(inMissingDirectory.Prepare());
  EXPECT_EQ(inMissingDirectory.GetErrorMessage(),
            "cannot create result file '" + missingDirectory + "': No such file or directory");

  ResultFileWriter ontoDirectory(directory.path.c_str());
  EXPECT_FALSE(ontoDirectory.Prepare());
  EXPECT_EQ(ontoDirectory.GetErrorMessage(), "cannot create result file '" + directory.path + "': Is a directory");

  if (geteuid() != 0) {  // root writes into read-only directories regardless
    // Mode 0500 still allows listing and passing through the directory, so it is the creation of
    // an entry that is refused.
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
    // Ignoring the signal makes the write fail with EFBIG instead of killing the child. The text
    // would be about 2 MB, so 4096 bytes stop it early.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    CountingSource source;
    ResultFileWriter writer(fileName.c_str());
    if (!writer.Prepare()) std::exit(2);
    if (writer.Write(100000, 3, 2, &source)) std::exit(3);
    if (writer.GetErrorMessage() != "cannot write result file '" + fileName + "': File too large") std::exit(4);
    // std::exit does not run the writer's destructor, so the listing below shows that the
    // temporary file goes away without it.
    std::exit(0);
  };
  EXPECT_EXIT(failingWrite(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(TemporaryDirectory::Read(fileName), "old contents\n");
  EXPECT_EQ(directory.List(), "result.txt ");
}

}  // namespace

namespace {

// The text CountingSource gives for 2 lines of 2 values with scale 3, 18 bytes in all.
const char* const kTwoLineResult = "2\n2\n3\n0 1 \n10 11 \n";

/// Entries named like a named temporary file anywhere below `directory`.
int NumNamedTemporaryFiles(const TemporaryDirectory& directory) {
  int count = 0;
  // Recursive because in the symlink chain case the target lies in a subdirectory, where a
  // temporary file beside it would not appear in the top-level listing.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path)) {
    if (entry.path().filename().string().find(".partial.") != std::string::npos) ++count;
  }
  return count;
}

// Every kind of destination: what it is afterwards, where the result went, and no debris.
TEST(ResultFileWriter, WritesEveryKindOfDestinationTheWayItIsMeant) {
  CountingSource source;
  struct Case {
    const char* what;
    std::function<std::string(const TemporaryDirectory&)> setUp;  // returns the name to write to
    const char* resultIn;      // file that must hold the result afterwards
    const char* kindOfName;    // kind of the named entry afterwards
    const char* listing;       // directory entries afterwards
  };
  const Case cases[] = {
      {"new file", [](const TemporaryDirectory& d) { return d.File("new.txt"); }, "new.txt", "regular", "new.txt "},
      {"regular file replaced", [](const TemporaryDirectory& d) { return d.Write("old.txt", "old\n"); }, "old.txt", "regular", "old.txt "},
      {"symlink: the target is replaced, the link stays",
       [](const TemporaryDirectory& d) {
         d.Write("target.txt", "old\n");
         // The link text is relative, so it counts from the directory of the link and not from the
         // working directory of the test.
         std::filesystem::create_symlink("target.txt", d.File("link.txt"));
         return d.File("link.txt");
       },
       "target.txt", "symlink", "link.txt target.txt "},
      {"chain of symlinks through a subdirectory",
       [](const TemporaryDirectory& d) {
         std::filesystem::create_directory(d.File("sub"));
         d.Write("sub/target.txt", "old\n");
         std::filesystem::create_symlink("sub/target.txt", d.File("first"));
         // This link leads to the first one and that to sub/target.txt; the result has to land at
         // the end of the chain while the name written to stays a symlink.
         std::filesystem::create_symlink("first", d.File("second"));
         return d.File("second");
       },
       "sub/target.txt", "symlink", "first second sub "},
      {"dangling symlink: its target is created",
       [](const TemporaryDirectory& d) {
         std::filesystem::create_symlink("made.txt", d.File("link.txt"));
         return d.File("link.txt");
       },
       "made.txt", "symlink", "link.txt made.txt "},
      {"name of 255 bytes: the temporary name stays within the limit",
       [](const TemporaryDirectory& d) { return d.File(std::string(251, 'n') + ".txt"); }, nullptr, "regular", nullptr},
  };
  // All cases run with both forms. The last one has a name of 251 + 4 = 255 bytes, the usual
  // limit, so a suffix added to the full name would make it too long.
  for (const bool unnamed : {true, false})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed temporary file" : ", named temporary file"));
    TemporaryDirectory directory;
    const std::string name = c.setUp(directory);
    ResultFileWriter writer(name.c_str(), unnamed ? TemporaryFileForm::kUnnamedWherePossible : TemporaryFileForm::kNamed);
    ASSERT_TRUE(writer.Prepare()) << writer.GetErrorMessage();
    ASSERT_TRUE(writer.WriteContents(2, 2, 3, &source)) << writer.GetErrorMessage();
    EXPECT_EQ(NumNamedTemporaryFiles(directory), unnamed ? 0 : 1) << "the written file waits in its temporary file";
    ASSERT_TRUE(writer.Commit()) << writer.GetErrorMessage();
    EXPECT_EQ(TemporaryDirectory::Read(c.resultIn ? directory.File(c.resultIn) : name), kTwoLineResult);
    // The kind is that of the entry itself, not of what a link leads to, so a link overwritten by
    // a regular file would be noticed.
    EXPECT_EQ(FileKindOf(name), c.kindOfName);
    if (c.listing != nullptr) {
      EXPECT_EQ(directory.List(), c.listing);
    } else {
      EXPECT_EQ(directory.List(), name.substr(name.rfind('/') + 1) + " ");
    }
  }
}

TEST(ResultFileWriter, KeepsThePermissionsOfTheReplacedFile) {
  TemporaryDirectory directory;
  CountingSource source;
  const std::string fileName = directory.Write("result.txt", "old\n");
  std::filesystem::create_symlink("result.txt", directory.File("link.txt"));
  // Each pass replaces the file left by the one before. 0755 has execute bits, which creating a
  // file with 0666 never gives, so the mode has to come from the old file.
  for (const mode_t mode : {0600, 0640, 0755}) {
    ASSERT_EQ(chmod(fileName.c_str(), mode), 0);
    ResultFileWriter writer(directory.File("link.txt").c_str());
    ASSERT_TRUE(writer.Prepare() && writer.Write(2, 2, 3, &source)) << writer.GetErrorMessage();
    struct stat status;
    ASSERT_EQ(stat(fileName.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(TemporaryDirectory::Read(fileName), kTwoLineResult);
  }
}

TEST(ResultFileWriter, WritesNamedPipesAndDescriptorsDirectly) {
  CountingSource source;
  {
    SCOPED_TRACE("named pipe: the reader receives the file, the pipe stays");
    TemporaryDirectory directory;
    const std::string fifo = directory.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a named pipe normally blocks until the other end is opened too, so reader and writer
    // need a thread each.
    std::thread reader([&] { received = TemporaryDirectory::Read(fifo); });
    ResultFileWriter writer(fifo.c_str());
    // EXPECT rather than ASSERT, because returning early would destroy a joinable thread, which
    // terminates the process.
    EXPECT_TRUE(writer.Prepare() && writer.Write(2, 2, 3, &source)) << writer.GetErrorMessage();
    // The reader finishes at end of file, so the pipe's write end has to be closed by the end of
    // Write, while the writer object is still alive.
    reader.join();
    EXPECT_EQ(received, kTwoLineResult);
    EXPECT_EQ(FileKindOf(fifo), "fifo");
    EXPECT_EQ(directory.List(), "pipe ");
  }
  {
    SCOPED_TRACE("own descriptor through /proc/self/fd and /dev/fd");
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      const std::string name = prefix + std::to_string(ends[1]);
      ResultFileWriter writer(name.c_str());
      ASSERT_TRUE(writer.Prepare()) << writer.GetErrorMessage();
      EXPECT_EQ(writer.GetDestination().kind, ResultDestination::Kind::kDescriptor);
      EXPECT_TRUE(writer.Write(2, 2, 3, &source)) << writer.GetErrorMessage();
      close(ends[1]);  // the writer wrote through a duplicate; this was the last write end
      char buffer[256];
      // The 18 bytes already wait in the pipe, so one read gets them all. With no write end left
      // open, it returns 0 instead of blocking if nothing was written.
      const ssize_t length = read(ends[0], buffer, sizeof buffer);
      close(ends[0]);
      EXPECT_EQ(std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0), kTwoLineResult);
    }
  }
  {
    SCOPED_TRACE("descriptor open for reading only");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The read end is given as the destination, so it is Prepare that fails, with the text of
    // EBADF, and not a later write.
    const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
    ResultFileWriter writer(name.c_str());
    EXPECT_FALSE(writer.Prepare());
    EXPECT_EQ(writer.GetErrorMessage(), "cannot create result file '" + name + "': Bad file descriptor");
    close(ends[0]);
    close(ends[1]);
  }
}

// Device nodes made here, never in the real /dev: the node stays a device node, writes go to
// the device (null accepts, full refuses).
TEST(ResultFileWriter, WritesDeviceNodesInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  TemporaryDirectory directory;
  CountingSource source;
  const std::string null = directory.File("null"), full = directory.File("full");
  // On Linux, character device 1:3 is the null device and 1:7 the full one, so these nodes behave
  // like their namesakes in /dev.
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  ResultFileWriter toNull(null.c_str());
  EXPECT_TRUE(toNull.Prepare() && toNull.Write(2, 2, 3, &source)) << toNull.GetErrorMessage();
  ResultFileWriter toFull(full.c_str());
  // Opening the full device works; ENOSPC first comes from writing, so Prepare succeeds and Write
  // fails.
  EXPECT_TRUE(toFull.Prepare()) << toFull.GetErrorMessage();
  EXPECT_FALSE(toFull.Write(2, 2, 3, &source));
  EXPECT_EQ(toFull.GetErrorMessage(), "cannot write result file '" + full + "': No space left on device");
  EXPECT_EQ(FileKindOf(null), "char device");
  EXPECT_EQ(FileKindOf(full), "char device");
  EXPECT_EQ(directory.List(), "full null ");
}

TEST(ResultFileWriter, ReportsNamesThatCannotBeResultFiles) {
  TemporaryDirectory directory;
  std::filesystem::create_symlink("loop", directory.File("loop"));
  directory.Write("file", "x");
  // The doubled backslashes spell the control characters out, as the message has to show them,
  // while the name in the last case holds the real bytes.
  const std::string escaped = directory.path + "/line\\nfeed\\033[31m/r.txt";
  // The name of 256 bytes is one longer than the 255 that the test of destinations above accepts.
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {directory.File("loop"), "cannot create result file '" + directory.File("loop") + "': Too many levels of symbolic links"},
      {directory.File("file/r.txt"), "cannot create result file '" + directory.File("file/r.txt") + "': Not a directory"},
      {directory.File(std::string(256, 'n')), "cannot create result file '" + directory.File(std::string(256, 'n')) + "': File name too long"},
      {directory.File("line\nfeed\033[31m/r.txt"), "cannot create result file '" + escaped + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    ResultFileWriter writer(c.name.c_str());
    EXPECT_FALSE(writer.Prepare());
    EXPECT_EQ(writer.GetErrorMessage(), c.message);
  }
  EXPECT_EQ(directory.List(), "file loop ");
}

// Values past the text table and a wide scale: the same text as plain decimal conversion.
TEST(ResultFileWriter, FormatsEveryValueAsPlainDecimalText) {
  class WideSource : public ResultValueSource {
   public:
    int32_t GetValue(int32_t line, int32_t position) const override { return (line * 7919 + position * 104729) % 2000003; }
  };
  TemporaryDirectory directory;
  WideSource source;
  const std::string fileName = directory.File("wide.txt");
  ResultFileWriter writer(fileName.c_str());
  ASSERT_TRUE(writer.Prepare() && writer.Write(3000, 7, 2000003, &source));
  std::ostringstream expected;
  expected << 3000 << '\n' << 7 << '\n' << 2000003 << '\n';
  for (int32_t line = 0; line < 3000; ++line) {
    // Asks the same source again, which works because its values depend only on line and position.
    for (int32_t position = 0; position < 7; ++position) expected << source.GetValue(line, position) << ' ';
    expected << '\n';
  }
  EXPECT_EQ(TemporaryDirectory::Read(fileName), expected.str());
}

}  // namespace
