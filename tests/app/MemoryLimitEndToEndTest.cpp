/**
 * @file MemoryLimitEndToEndTest.cpp
 * @brief --memory-limit and the physical-memory check end to end: a generous limit changes no
 *        byte, a limit below the estimate refuses in one line before any file is made, malformed
 *        values are option errors, level-factorizer does not take the option, and a header that
 *        promises a matrix no machine holds is refused at once from a pipe and a gzip file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/input/DataInputTestSupport.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define MEMORY_LIMIT_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace {

const char kGrades[] = "6 5 4\n3 3 0 0 1\n3 3 0 0 0\n0 1 3 3 3\n0 0 3 3 2\n3 3 3 3 3\n1 0 2 2 2\n";

const std::vector<std::string> kPackedPrograms = {PACKED_FACTORIZER_PATH, PACKED_FACTORIZER_SERIAL_PATH};

/// The bound a refusal names: the line must be "<program>: data file '<name>': the run needs
/// about <x.y> <unit> (<parts>), more than <bound>" and nothing else; "" when it is not.
std::string RefusedBound(const std::string& text) {
  if (text.empty() || text.back() != '\n' || std::count(text.begin(), text.end(), '\n') != 1) return "";
  if (text.rfind("packed-factorizer: data file '", 0) != 0 && text.rfind("packed-factorizer-serial: data file '", 0) != 0) {
    return "";
  }
  const std::string needs = "': the run needs about ";
  size_t at = text.find(needs);
  if (at == std::string::npos) return "";
  at += needs.size();
  const size_t point = text.find('.', at);
  if (point == std::string::npos || point == at || !std::all_of(text.begin() + at, text.begin() + point, ::isdigit)) return "";
  if (point + 1 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[point + 1]))) return "";
  const std::string unitAndParts = text.substr(point + 2, 5);
  if (unitAndParts[0] != ' ' || unitAndParts[2] != 'B' || unitAndParts.substr(3) != " (" ||
      std::string("KMGTPE").find(unitAndParts[1]) == std::string::npos) {
    return "";
  }
  const std::string more = "), more than ";
  const size_t end = text.find(more, point);
  if (end == std::string::npos || end <= point + 7) return "";
  return text.substr(end + more.size(), text.size() - 1 - end - more.size());
}

/// The machine's bound: physical memory, or a cgroup limit with its file.
bool IsMachineBound(const std::string& bound) {
  const std::string physical = " of physical memory";
  return (bound.rfind("the ", 0) == 0 && bound.size() > physical.size() &&
          bound.compare(bound.size() - physical.size(), physical.size(), physical) == 0) ||
         bound.rfind("the cgroup memory limit of ", 0) == 0;
}

TEST(MemoryLimitEndToEndTest, AGenerousLimitChangesNoByte) {
  for (const std::string& program : kPackedPrograms) {
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"-k", "2"},
                                                 std::vector<std::string>{"-k", "2", "--thorough", "--rounds", "3", "-e"}}) {
      TemporaryDirectory plain, limited;
      std::vector<ProgramRun> runs;
      for (const TemporaryDirectory* where : {&plain, &limited}) {
        std::vector<std::string> arguments = {"-s", where->Write("grades.txt", kGrades), "-D", where->File("u.txt"),
                                              "-b", where->File("b.txt"), "--seed", "5", "--threads", "3"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        if (where == &limited) arguments.insert(arguments.end(), {"--memory-limit", "64G"});
        runs.push_back(RunProgram(program, arguments));
      }
      SCOPED_TRACE(program + " " + mode.back());
      EXPECT_EQ(runs[0].exitStatus, 0) << runs[0].standardError;
      EXPECT_EQ(runs[1].exitStatus, runs[0].exitStatus);
      EXPECT_EQ(runs[1].standardOutput, runs[0].standardOutput);
      EXPECT_EQ(runs[1].standardError, runs[0].standardError);
      EXPECT_FALSE(runs[0].standardOutput.empty());
      for (const char* file : {"u.txt", "b.txt"}) {
        EXPECT_EQ(TemporaryDirectory::Read(limited.File(file)), TemporaryDirectory::Read(plain.File(file))) << file;
      }
    }
  }
}

TEST(MemoryLimitEndToEndTest, ALimitBelowTheEstimateRefusesBeforeAnyFile) {
  // The program's own allowance alone is more than 1 MB, so every run is refused.
  for (const std::string& program : kPackedPrograms) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-k", "2"}, std::vector<std::string>{"--sweep", "1:3"},
          std::vector<std::string>{"-k", "2", "--report", "report.json"}}) {
      TemporaryDirectory where;
      const std::string data = where.Write("grades.txt", kGrades);
      where.Write("b.txt", "old basis\n");
      std::vector<std::string> arguments = {"-s", data, "-D", "u.txt", "-b", "b.txt", "--memory-limit", "1M"};
      arguments.insert(arguments.end(), mode.begin(), mode.end());
      const ProgramRun run = RunProgram(program, arguments, {.workingDirectory = where.path});
      SCOPED_TRACE(program + " " + mode.front());
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(RefusedBound(run.standardError), "the memory limit of 1.0 MB (--memory-limit)") << run.standardError;
      EXPECT_EQ(run.standardOutput, "");
      EXPECT_EQ(where.List(), "b.txt grades.txt ");
      EXPECT_EQ(TemporaryDirectory::Read(where.File("b.txt")), "old basis\n");
    }
  }
}

TEST(MemoryLimitEndToEndTest, MalformedLimitsAreOptionErrors) {
  TemporaryDirectory where;
  const std::string data = where.Write("grades.txt", kGrades);
  for (const char* value : {"0", "-5", "1.5G", "12Q", "", "1 K", "99999999999999999999", "8388608T", "4GB"}) {
    const ProgramRun run = RunProgram(PACKED_FACTORIZER_PATH, {"-s", data, "-k", "2", "-D", where.File("u.txt"), "--memory-limit", value});
    EXPECT_EQ(run.exitStatus, 2) << value;
    EXPECT_EQ(run.standardError, std::string("packed-factorizer: invalid --memory-limit '") + value +
                                     "': expected a positive number of bytes, optionally followed by K, M, G or T "
                                     "(powers of 1024)\n");
  }
  EXPECT_EQ(where.List(), "grades.txt ");
}

TEST(MemoryLimitEndToEndTest, OnlyPackedFactorizerTakesTheOption) {
  const ProgramRun packedHelp = RunProgram(PACKED_FACTORIZER_PATH, {"--help"});
  EXPECT_NE(packedHelp.standardOutput.find("--memory-limit BYTES"), std::string::npos);
  const ProgramRun levelHelp = RunProgram(LEVEL_FACTORIZER_PATH, {"--help"});
  EXPECT_EQ(levelHelp.exitStatus, 0);
  EXPECT_EQ(levelHelp.standardOutput.find("memory-limit"), std::string::npos);
  TemporaryDirectory where;
  const ProgramRun level = RunProgram(LEVEL_FACTORIZER_PATH, {"-s", where.Write("grades.txt", kGrades), "-k", "2", "-D",
                                                              where.File("u"), "-b", where.File("b"), "--memory-limit", "1G"});
  EXPECT_EQ(level.exitStatus, 2);
  EXPECT_NE(level.standardError.find("unrecognized option '--memory-limit'"), std::string::npos) << level.standardError;
  EXPECT_EQ(where.List(), "grades.txt ");
}

TEST(MemoryLimitEndToEndTest, AHugeHeaderIsRefusedByTheMachinesMemoryAtOnce) {
  // 2,000,000,000 x 2,000,000,000, s = 2: about 450 PB of packed data and transpose, in a file
  // of a few bytes that only a reader growing with the rows could take.
  const std::string header = "2000000000 2000000000 2\n0 1 1 0\n";
  TemporaryDirectory where;
  gzFile compressed = gzopen(where.File("huge.txt.gz").c_str(), "wb");
  ASSERT_NE(compressed, nullptr);
  gzwrite(compressed, header.data(), static_cast<unsigned>(header.size()));
  gzclose(compressed);
  const std::vector<ProgramRun> runs = {
      RunProgram(PACKED_FACTORIZER_PATH, {"-s", where.File("huge.txt.gz"), "-k", "1", "-D", where.File("u.txt")}),
      RunProgram("/bin/sh", {"-c", "printf '" + std::string("2000000000 2000000000 2\\n0 1 1 0\\n") + "' | '" +
                                       PACKED_FACTORIZER_SERIAL_PATH + "' -s - -k 1 -D '" + where.File("u.txt") + "'"}),
  };
  for (const ProgramRun& run : runs) {
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(IsMachineBound(RefusedBound(run.standardError))) << run.standardError;
    EXPECT_NE(run.standardError.find("data "), std::string::npos);
    // Refused before anything of the promised size was allocated (the values themselves, four
    // where 4·10^18 are promised, would fail with another message had they been read).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MEMORY_LIMIT_TEST_UNDER_SANITIZER)
    // Shadow memory makes the peak meaningless.
    (void)run.maxResidentKilobytes;
#else
    EXPECT_LT(run.maxResidentKilobytes, 64 * 1024);
#endif
  }
  EXPECT_EQ(where.List(), "huge.txt.gz ");
}

// Files that inflate to 10^9 bytes (5·10^8 CSV values, 2.5·10^8 MatrixMarket entries; 2 and
// 4 GB held) are refused while they are read, once what their reader holds would pass the
// limit, and the program's peak memory stays below the limit plus its own few megabytes.
TEST(MemoryLimitEndToEndTest, AGzipBombIsRefusedBeforeItsValuesPassTheLimit) {
  TemporaryDirectory where;
  std::string zeroRow = "0";
  for (int j = 1; j < 1000; ++j) zeroRow += ",0";
  std::string zeroRows;
  for (int row = 0; row < 500; ++row) zeroRows += zeroRow + "\n";
  WriteGzipMembers(where.File("bomb.csv.gz"), zeroRows, zeroRows, 999);
  std::string entries;
  for (int line = 0; line < 250000; ++line) entries += "1 1 1\n";
  WriteGzipMembers(where.File("bomb.mtx.gz"), "%%MatrixMarket matrix coordinate integer general\n1 1 250000000\n", entries, 1000);
  for (const std::string& program : kPackedPrograms) {
    for (const char* bomb : {"bomb.csv.gz", "bomb.mtx.gz"}) {
      SCOPED_TRACE(std::string(bomb) + " " + program);
      const ProgramRun run = RunProgram(program, {"-s", bomb, "-k", "1", "--memory-limit", "32M"}, {.workingDirectory = where.path});
      EXPECT_EQ(run.exitStatus, 1);
      const std::string name = program.substr(program.rfind('/') + 1);
      EXPECT_EQ(run.standardError, name + ": data file '" + bomb +
                                       "': holding its values while it is read would take more than the memory limit of 32.0 MB "
                                       "(--memory-limit)\n");
#if PEAK_MEMORY_IS_MEANINGFUL
      constexpr int64_t kLimitKilobytes = 32 * 1024;
      EXPECT_LT(run.maxResidentKilobytes, kLimitKilobytes + 8 * 1024);
#endif
    }
  }
  EXPECT_EQ(where.List(), "bomb.csv.gz bomb.mtx.gz ");
}

}  // namespace
