/**
 * @file ProcessSafetyTest.cpp
 * @brief Signal dispositions, the temporary file registry, standard descriptors, escaped names.
 *
 * Everything that changes process-wide state runs in a child (death tests), so the test
 * process keeps its own signal dispositions and descriptors.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/StandardDescriptors.h"
#include "platform/TemporaryFileRegistry.h"
#include "platform/TerminationSignals.h"
#include "platform/TextEscaper.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

/// Records a file "tmp" in `directory` as a temporary file of the child.
void CreateRecordedFile(const TemporaryDirectory& directory) {
  const int directoryDescriptor = open(directory.path.c_str(), O_PATH | O_DIRECTORY);
  close(openat(directoryDescriptor, "tmp", O_WRONLY | O_CREAT, 0600));
  TemporaryFileRegistry::Add(directoryDescriptor, "tmp");
}

TEST(TerminationSignals, FirstInterruptOrTerminateOnlySetsTheStopFlag) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    auto child = [signalNumber]() {
      TerminationSignals::Install();
      if (TerminationSignals::StopFlag()->load() != 0) std::exit(2);
      raise(signalNumber);
      if (TerminationSignals::StopSignal() != signalNumber) std::exit(3);
      if (TerminationSignals::ExitStatusForStop() != 128 + signalNumber) std::exit(4);
      std::exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "") << strsignal(signalNumber);
  }
}

// A second SIGINT/SIGTERM, or SIGHUP at any time, ends the process by that signal and removes
// every recorded temporary file.
TEST(TerminationSignals, SecondSignalOrHangupEndsAtOnceWithoutDebris) {
  const struct {
    int first;
    int second;  // 0: only the first
  } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGHUP, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + (c.second ? std::string(" then ") + strsignal(c.second) : ""));
    TemporaryDirectory directory;
    auto child = [&]() {
      TerminationSignals::Install();
      CreateRecordedFile(directory);
      raise(c.first);
      if (c.second != 0) raise(c.second);
      std::exit(0);
    };
    EXPECT_EXIT(child(), testing::KilledBySignal(c.second != 0 ? c.second : c.first), "");
    EXPECT_EQ(directory.List(), "");
  }
}

// exit() called by a library (a thread runtime that cannot start its threads) removes them too.
TEST(TerminationSignals, ExitFromALibraryRemovesTemporaryFiles) {
  TemporaryDirectory directory;
  auto child = [&]() {
    TerminationSignals::Install();
    CreateRecordedFile(directory);
    std::exit(1);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(1), "");
  EXPECT_EQ(directory.List(), "");
}

TEST(TerminationSignals, BrokenPipesAndFileSizeLimitsBecomeWriteErrors) {
  auto child = []() {
    TerminationSignals::Install();
    int ends[2];
    if (pipe(ends) != 0) std::exit(2);
    close(ends[0]);
    if (write(ends[1], "x", 1) != -1 || errno != EPIPE) std::exit(3);
    raise(SIGXFSZ);
    std::exit(0);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

TEST(StandardDescriptors, ClosedStandardDescriptorsGetTheNullDevice) {
  for (int closed : {0, 1, 2}) {
    auto child = [closed]() {
      close(closed);
      if (!StandardDescriptors::OpenClosedOnNullDevice()) std::exit(2);
      for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (StandardDescriptors::WasClosed(descriptor) != (descriptor == closed)) std::exit(3);
        if (fcntl(descriptor, F_GETFD) == -1) std::exit(4);
      }
      struct stat status, null;
      if (fstat(closed, &status) != 0 || stat("/dev/null", &null) != 0 || status.st_rdev != null.st_rdev) std::exit(5);
      const int next = open("/dev/null", O_RDONLY);
      std::exit(next > 2 ? 0 : 6);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "") << "descriptor " << closed;
  }
}

TEST(TextEscaper, ControlCharactersBecomeEscapesEverythingElseStays) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain-name.txt", "plain-name.txt"},
      {"two\nlines", "two\\nlines"},
      {"tab\there\rreturn", "tab\\there\\rreturn"},
      {"\033[31mred", "\\033[31mred"},
      {std::string("nul\0byte", 8), "nul\\000byte"},
      {"del\x7f", "del\\177"},
      {"C1 \xc2\x9b csi", "C1 \\302\\233 csi"},
      {"utf-8 \xc3\xa9t\xc3\xa9 \xc2\xa0", "utf-8 \xc3\xa9t\xc3\xa9 \xc2\xa0"},
      {"back\\slash", "back\\slash"},
      {"lead at end \xc2", "lead at end \xc2"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(TextEscaper::EscapeControlCharacters(text), escaped);
}

TEST(TextEscaper, QuotedTokensShowUnprintableBytesInHexAndStayShort) {
  using Rules = TextEscaper::HexQuoting;
  const std::string forty(40, 'a');
  struct Case {
    std::string token;
    Rules rules;
    std::string quoted;
  };
  const Case cases[] = {
      {"3,3,0", {}, "'3,3,0'"},
      {"", {}, "''"},
      {std::string("a\0\x7f\xff\n", 5), {}, "'a\\x00\\x7f\\xff\\x0a'"},
      {"it's \\", {}, "'it's \\'"},
      {forty, {}, "'" + forty + "'"},
      {forty + "b", {}, "'" + forty + "...'"},
      // The default limit counts shown characters: escapes fill it four at a time.
      {std::string(39, 'a') + "\x01\x02", {}, "'" + std::string(39, 'a') + "\\x01...'"},
      {std::string(12, '\x01'), {}, "'" + [] { std::string s; for (int i = 0; i < 10; ++i) s += "\\x01"; return s; }() + "'"},
      // A byte limit shows that many bytes whatever their escapes, and can escape quote and backslash.
      {std::string(5, '\x01'), {3, false, true}, "'\\x01\\x01\\x01...'"},
      {"a'b\\c", {64, false, true}, "'a\\x27b\\x5cc'"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextEscaper::QuoteWithHexEscapes(c.token, c.rules), c.quoted) << c.token;
}

}  // namespace
