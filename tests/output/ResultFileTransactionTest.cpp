/**
 * @file ResultFileTransactionTest.cpp
 * @brief The refusals before any work, and all-files-written-before-any-rename.
 */
#include "output/ResultFileTransaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/ResultValueSource.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

class OnesSource : public ResultValueSource {
 public:
  int32_t GetValue(int32_t, int32_t) const override { return 1; }
};

// Each case runs in a directory of its own and compares Prepare's outcome and its exact message.
// No contents are set, since Prepare decides before there is anything to write.
TEST(ResultFileTransaction, RefusesNamesThatWouldLoseAFile) {
  struct Case {
    const char* what;
    std::function<void(const TemporaryDirectory&)> setUp;
    const char* usage;
    const char* basis;
    int outcome;
    const char* message;  // with @ for the directory
  };
  const Case cases[] = {
      {"dash", nullptr, "-", "b.txt", ResultFileTransaction::kRefused, "-D -: '-' is not a result file name; write -D /dev/stdout for standard output"},
      {"dash as basis", nullptr, "u.txt", "-", ResultFileTransaction::kRefused, "-b -: '-' is not a result file name; write -b /dev/stdout for standard output"},
      {"same new path", nullptr, "@/x.txt", "@/x.txt", ResultFileTransaction::kRefused, "-D and -b both name '@/x.txt'; each result needs a file of its own"},
      {"two paths of one new name", nullptr, "@/x.txt", "@/./x.txt", ResultFileTransaction::kRefused,
       "-D '@/x.txt' and -b '@/./x.txt' name the same file; each result needs a file of its own"},
      {"symlink to the other", [](const TemporaryDirectory& d) { d.Write("x.txt", "old\n"); std::filesystem::create_symlink("x.txt", d.File("l")); },
       "@/l", "@/x.txt", ResultFileTransaction::kRefused, "-D '@/l' and -b '@/x.txt' name the same file; each result needs a file of its own"},
      {"hard link", [](const TemporaryDirectory& d) { d.Write("x.txt", "old\n"); std::filesystem::create_hard_link(d.File("x.txt"), d.File("h")); },
       "@/x.txt", "@/h", ResultFileTransaction::kRefused, "-D '@/x.txt' and -b '@/h' name the same file; each result needs a file of its own"},
      {"the data file", nullptr, "@/data.txt", "b.txt", ResultFileTransaction::kRefused,
       "-D '@/data.txt' is the data file '@/data.txt'; a result file must not replace the input"},
      {"a symlink to the data file", [](const TemporaryDirectory& d) { std::filesystem::create_symlink("data.txt", d.File("l")); },
       "@/u.txt", "@/l", ResultFileTransaction::kRefused, "-b '@/l' is the data file '@/data.txt'; a result file must not replace the input"},
      {"different new files", nullptr, "@/u.txt", "@/b.txt", ResultFileTransaction::kReady, ""},
      {"one pipe for both", [](const TemporaryDirectory& d) { mkfifo(d.File("p").c_str(), 0600); }, "@/p", "@/p", ResultFileTransaction::kReady, ""},
      {"cannot create", nullptr, "@/u.txt", "@/none/b.txt", ResultFileTransaction::kCannotCreate,
       "cannot create result file '@/none/b.txt': No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory;
    directory.Write("data.txt", "1 1 2\n1\n");
    if (c.setUp) c.setUp(directory);
    // Taken after setUp, so links and pipes made by the case count as present and only what
    // Prepare adds or removes can change it.
    const std::string listing = directory.List();
    auto expand = [&](std::string text) {
      // The search starts again at the front after each replacement, so the loop ends only if the
      // directory path itself contains no '@'. A message that names both '@/l' and '@/x.txt' takes
      // two passes.
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, directory.path);
      return text;
    };
    const std::string usage = expand(c.usage), basis = expand(c.basis);
    ResultFileTransaction files;
    files.Add("-D", usage.c_str());
    files.Add("-b", basis.c_str());
    std::string message;
    EXPECT_EQ(files.Prepare(directory.File("data.txt").c_str(), &message), c.outcome);
    EXPECT_EQ(message, expand(c.message));
    // The transaction is still alive here, so a temporary file with a name would show up in the
    // listing.
    EXPECT_EQ(directory.List(), listing) << "checks create nothing";
  }
}

// A failure while writing either file leaves both old files; no temporary file remains.
TEST(ResultFileTransaction, WritesBothFilesBeforeReplacingEither) {
  OnesSource source;
  // Whichever file fails, the other is small enough to be written in full and must still not
  // replace its old version.
  for (bool usageFails : {false, true}) {
    SCOPED_TRACE(usageFails ? "usage fails" : "basis fails");
    TemporaryDirectory directory;
    const std::string usage = directory.Write("u.txt", "old usage\n"), basis = directory.Write("b.txt", "old basis\n");
    ResultFileTransaction files;
    const int u = files.Add("-D", usage.c_str()), b = files.Add("-b", basis.c_str());
    std::string message;
    ASSERT_EQ(files.Prepare(nullptr, &message), ResultFileTransaction::kReady) << message;
    // In a child with a file size limit, the file given 100000 lines fails part-way.
    ResultFileTransaction::Contents small{1, 1, 2, &source}, huge{1, 1, 2, &source};
    // The child enlarges one of these in its own memory only, so the same prepared transaction can
    // still succeed in the parent after the child has failed.
    files.SetContents(u, small);
    files.SetContents(b, small);
    auto run = [&]() {
      // By default SIGXFSZ would kill the child at the limit; when it is ignored, the write fails
      // with EFBIG, whose text ends the expected message.
      signal(SIGXFSZ, SIG_IGN);
      // The small file needs 9 bytes and fits; 100000 lines of 3 bytes come to about 300000 and
      // pass the limit of 4096.
      struct rlimit limit = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      huge.numLines = 100000;
      files.SetContents(usageFails ? u : b, huge);
      std::string failure;
      // Status 3 means the write succeeded in spite of the limit, 4 that the message was wrong;
      // only 0 satisfies EXPECT_EXIT.
      if (files.WriteAll(&failure)) std::exit(3);
      const std::string& failing = usageFails ? usage : basis;
      if (failure != "cannot write result file '" + failing + "': File too large") std::exit(4);
      // std::exit runs no destructors of local objects, so the child's copies of the transaction
      // and the directory do no cleaning up before the parent looks.
      std::exit(0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(TemporaryDirectory::Read(usage), "old usage\n");
    EXPECT_EQ(TemporaryDirectory::Read(basis), "old basis\n");
    EXPECT_EQ(directory.List(), "b.txt u.txt ");
    ASSERT_TRUE(files.WriteAll(&message)) << message;
    EXPECT_EQ(TemporaryDirectory::Read(usage), "1\n1\n2\n1 \n");
    EXPECT_EQ(TemporaryDirectory::Read(basis), "1\n1\n2\n1 \n");
    EXPECT_EQ(directory.List(), "b.txt u.txt ");
  }
}

// What remains possible: the second rename fails (here the basis name became a directory after
// the checks). The message says which file has already been replaced.
TEST(ResultFileTransaction, ASecondRenameThatFailsSaysWhatWasReplaced) {
  OnesSource source;
  TemporaryDirectory directory;
  const std::string usage = directory.Write("u.txt", "old usage\n"), basis = directory.Write("b.txt", "old basis\n");
  ResultFileTransaction files;
  // Contents may be set before Prepare, as here, or after it, as in the test above.
  files.SetContents(files.Add("-D", usage.c_str()), {1, 1, 2, &source});
  files.SetContents(files.Add("-b", basis.c_str()), {1, 1, 2, &source});
  std::string message;
  ASSERT_EQ(files.Prepare(nullptr, &message), ResultFileTransaction::kReady) << message;
  // The name turns into a directory only after Prepare has accepted a regular file, so the failure
  // first appears at the rename, when the -D file is already in place.
  std::filesystem::remove(basis);
  std::filesystem::create_directory(basis);
  directory.Write("b.txt/keep", "x");
  EXPECT_FALSE(files.WriteAll(&message));
  EXPECT_EQ(message, "cannot replace result file '" + basis + "': Is a directory (-D '" + usage +
                         "' has already been replaced by the new result)");
  EXPECT_EQ(TemporaryDirectory::Read(usage), "1\n1\n2\n1 \n");
  // Here b.txt is the new directory. Its entry is not shown because the listing covers the top
  // level only, and no temporary file may remain beside it.
  EXPECT_EQ(directory.List(), "b.txt u.txt ");
}

}  // namespace
