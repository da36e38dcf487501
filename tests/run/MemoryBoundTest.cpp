/**
 * @file MemoryBoundTest.cpp
 * @brief --memory-limit values, cgroup limit files on a tree built here, and the refusal line
 *        with the smaller of the two bounds; the estimate's parts, sums and byte texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/MemoryBound.h"
#include "run/MemoryEstimate.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// The cast comes before the shift so that products such as 24 * kGiB are computed in 64 bits; they
// would overflow an int.
constexpr int64_t kGiB = int64_t{1} << 30;

// The last valid row is the largest whole number of T that fits: 8388607 · 2^40 = 2^63 - 2^40. One
// more, 8388608T, is exactly 2^63 and belongs to the refused values.
TEST(MemoryBoundTest, ParsesByteCountsWithBinarySuffixes) {
  const struct {
    const char* text;
    int64_t bytes;
  } valid[] = {
      {"1", 1}, {"1000", 1000}, {"1K", 1024}, {"3M", 3 << 20}, {"8G", 8 * kGiB}, {"8g", 8 * kGiB},
      {"2T", int64_t{2} << 40}, {"9223372036854775807", INT64_MAX}, {"8388607T", int64_t{8388607} << 40},
  };
  for (const auto& c : valid) {
    int64_t bytes = -1;
    EXPECT_TRUE(MemoryBound::ParseByteCount(c.text, &bytes)) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  // Zero, signs, blanks, fractions, unknown or doubled suffixes, and values past 2^63 - 1.
  for (const char* text : {"", "0", "0K", "-1", "+1", " 1", "1 ", "1.5G", "1KB", "1KiB", "K", "12Q", "0x10",
                           "9223372036854775808", "8388608T", "99999999999999999999"}) {
    // The -1 is a marker no parse can produce, so finding it afterwards proves that a refused text
    // leaves the output untouched.
    int64_t bytes = -1;
    EXPECT_FALSE(MemoryBound::ParseByteCount(text, &bytes)) << "'" << text << "'";
    EXPECT_EQ(bytes, -1) << text;
  }
}

// A line starting with "0::" leads to memory.max below the root; a line whose controller list
// contains memory leads to memory.limit_in_bytes below the root's memory directory. The lower of
// the limit found and the physical memory wins, and the file is named only when the cgroup limit
// is the one that counts.
TEST(MemoryBoundTest, ReadsTheLowerFiniteCgroupLimit) {
  TemporaryDirectory root;
  std::filesystem::create_directories(root.File("jobs/a"));
  std::filesystem::create_directories(root.File("memory/jobs/b"));
  std::filesystem::create_directories(root.File("memory/jobs/huge"));
  root.Write("jobs/a/memory.max", "1073741824\n");
  root.Write("memory.max", "max\n");
  root.Write("memory/jobs/b/memory.limit_in_bytes", "536870912\n");
  // This is 2^63 - 4096, a number rather than the word "max", so it parses as a limit and drops
  // out only because it is far above the physical memory.
  root.Write("memory/jobs/huge/memory.limit_in_bytes", "9223372036854771712\n");
  // The physical size is passed in as an argument, which keeps the expected results independent of
  // the machine the test runs on.
  const int64_t physical = 24 * kGiB;
  const struct {
    const char* procSelfCgroup;
    int64_t bytes;
    std::string file;  // relative to root; empty: physical memory bounds
  } cases[] = {
      {"0::/jobs/a\n", kGiB, "jobs/a/memory.max"},
      {"0::/\n", physical, ""},                   // v2 "max": no limit
      {"0::/elsewhere\n", physical, ""},          // own path missing: the root's "max"
      {"4:memory:/jobs/b\n0::/\n", kGiB / 2, "memory/jobs/b/memory.limit_in_bytes"},
      {"7:cpu,memory:/jobs/b\n", kGiB / 2, "memory/jobs/b/memory.limit_in_bytes"},
      {"4:memory:/jobs/huge\n", physical, ""},    // the v1 form of no limit
      {"3:cpuset:/jobs/b\n", physical, ""},       // another controller
      {"", physical, ""},
  };
  for (const auto& c : cases) {
    const MemoryBound::MachineMemory machine = MemoryBound::MachineMemoryFrom(physical, c.procSelfCgroup, root.path);
    EXPECT_EQ(machine.bytes, c.bytes) << c.procSelfCgroup;
    EXPECT_EQ(machine.cgroupLimitFile, c.file.empty() ? "" : root.path + "/" + c.file) << c.procSelfCgroup;
  }
  // A cgroup limit above the physical memory does not count.
  EXPECT_EQ(MemoryBound::MachineMemoryFrom(kGiB / 4, "0::/jobs/a\n", root.path).bytes, kGiB / 4);
  // This machine has some memory.
  EXPECT_GT(MemoryBound::ReadMachineMemory().bytes, 0);
}

// The parts add up to 8.5 GB plus 8 MB, shown as 8.5 GB, and the message lists them from largest
// to smallest, not in the order they were added. The smaller bound is the one named: with a cgroup
// limit of 6 GB, an option of 7 GB blames the cgroup file and an option of 5 GB blames the option.
TEST(MemoryBoundTest, RefusesWithTheSmallerBoundInOneLine) {
  MemoryEstimate estimate;
  estimate.Add("data", 4 * kGiB);
  estimate.Add("transpose", 4 * kGiB + kGiB / 2);
  estimate.Add("program", 8 << 20);
  MemoryBound::MachineMemory physical;
  physical.bytes = 24 * kGiB;
  MemoryBound::MachineMemory cgroup;
  cgroup.bytes = 6 * kGiB;
  cgroup.cgroupLimitFile = "/sys/fs/cgroup/job/memory.max";
  const std::string needs = "data file 'd.txt': the run needs about 8.5 GB (transpose 4.5 GB, data 4.0 GB, program 8.0 MB), ";
  const struct {
    std::optional<int64_t> userLimit;
    MemoryBound::MachineMemory machine;
    std::string message;  // empty: accepted
  } cases[] = {
      {std::nullopt, physical, ""},
      {16 * kGiB, physical, ""},
      {8 * kGiB, physical, needs + "more than the memory limit of 8.0 GB (--memory-limit)"},
      {std::nullopt, cgroup, needs + "more than the cgroup memory limit of 6.0 GB (/sys/fs/cgroup/job/memory.max)"},
      {7 * kGiB, cgroup, needs + "more than the cgroup memory limit of 6.0 GB (/sys/fs/cgroup/job/memory.max)"},
      {5 * kGiB, cgroup, needs + "more than the memory limit of 5.0 GB (--memory-limit)"},
      {std::nullopt, MemoryBound::MachineMemory{8 * kGiB, ""}, needs + "more than the 8.0 GB of physical memory"},
      {std::nullopt, MemoryBound::MachineMemory{-1, ""}, ""},  // unknown machine, no option
      {kGiB, MemoryBound::MachineMemory{-1, ""}, needs + "more than the memory limit of 1.0 GB (--memory-limit)"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(MemoryBound::Check(estimate, c.userLimit, c.machine, "d.txt", &message), c.message.empty()) << c.message;
    EXPECT_EQ(message, c.message);
  }
  // An estimate exactly at the bound fits.
  std::string message;
  EXPECT_TRUE(MemoryBound::Check(estimate, estimate.TotalBytes(), physical, "d.txt", &message));
}

// The total is 25 + 30 + 0 + 20 + 0 = 75. With two parts shown, "d" is left over and the text ends
// in "..."; with three shown only the zero parts "c" and "e" are left, and they get neither an
// entry nor the dots.
TEST(MemoryEstimateTest, SumsSaturateAndTheBreakdownNamesTheLargestParts) {
  MemoryEstimate estimate;
  estimate.Add("a", 10);
  estimate.Add("b", 30);
  estimate.Add("c", 0);
  estimate.Add("d", 20);
  estimate.Add("a", 15);  // adds to "a": 25
  estimate.Add("e", -5);  // counts as 0
  EXPECT_EQ(estimate.TotalBytes(), 75);
  EXPECT_EQ(estimate.Breakdown(2), "b 30 bytes, a 25 bytes, ...");
  EXPECT_EQ(estimate.Breakdown(3), "b 30 bytes, a 25 bytes, d 20 bytes");
  EXPECT_EQ(MemoryEstimate().Breakdown(3), "");
  // The 75 bytes already present would carry the sum 65 past kUnbounded, so the total has to stop
  // there instead of wrapping to a negative number.
  estimate.Add("huge", MemoryEstimate::kUnbounded - 10);
  EXPECT_EQ(estimate.TotalBytes(), MemoryEstimate::kUnbounded);
  EXPECT_EQ(MemoryEstimate::SaturatingMultiply(int64_t{1} << 40, int64_t{1} << 40), MemoryEstimate::kUnbounded);
  EXPECT_EQ(MemoryEstimate::SaturatingMultiply(int64_t{3} << 30, 7), int64_t{21} << 30);
}

// The unit is chosen with rounding in mind: 1048575 bytes is 1023.999 KB, which one decimal would
// turn into 1024.0 KB, so it moves up to 1.0 MB.
TEST(MemoryEstimateTest, FormatsBytesInBinaryUnits) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},          {1023, "1023 bytes"},         {1024, "1.0 KB"},
      {1536, "1.5 KB"},        {1048575, "1.0 MB"},          {(int64_t{123} << 20) / 10, "12.3 MB"},
      {8 * kGiB, "8.0 GB"},    {int64_t{3} << 40, "3.0 TB"}, {MemoryEstimate::kUnbounded, "8.0 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoryEstimate::FormatBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
