/**
 * @file SearchModeOptionsTest.cpp
 * @brief --sweep values accepted and refused with their messages, the bound against n, and the
 *        per-k result file names.
 */
#include <gtest/gtest.h>

#include "run/SearchModeOptions.h"

namespace {

// Both ends are inclusive, so equal counts such as 7:7 describe a single step. Leading zeros are
// allowed, and 2147483647 is the largest count an int32_t holds.
TEST(SearchModeOptions, AcceptsTwoOrderedFactorCounts) {
  const struct {
    const char* text;
    int32_t first, last;
  } cases[] = {{"1:20", 1, 20}, {"0:0", 0, 0}, {"7:7", 7, 7}, {"003:12", 3, 12}, {"0:2147483647", 0, 2147483647}};
  for (const auto& c : cases) {
    SearchModeOptions options;
    std::string message;
    ASSERT_TRUE(options.ParseSweep(c.text, &message)) << c.text << ": " << message;
    EXPECT_TRUE(options.sweep);
    EXPECT_EQ(options.sweepFirst, c.first) << c.text;
    EXPECT_EQ(options.sweepLast, c.last) << c.text;
  }
}

// A reversed range is well formed and gets its own message; the other texts are told which form is
// expected. 2147483648 is one past the 32-bit range and is treated as malformed.
TEST(SearchModeOptions, RefusesMalformedOrReversedValuesWithOneLine) {
  const struct {
    const char* text;
    const char* expectedPart;
  } cases[] = {
      {"5:2", "the first factor count 5 is above the last 2"},
      {"x", "expected A:B"},       {"3", "expected A:B"},     {"1:", "expected A:B"},
      {":4", "expected A:B"},      {"-1:3", "expected A:B"},  {"1:2:3", "expected A:B"},
      {" 1:3", "expected A:B"},    {"1:3x", "expected A:B"},  {"+1:3", "expected A:B"},
      {"0:2147483648", "expected A:B"}, {"", "expected A:B"},
  };
  for (const auto& c : cases) {
    SearchModeOptions options;
    std::string message;
    EXPECT_FALSE(options.ParseSweep(c.text, &message)) << c.text;
    // A refused value must leave the sweep switched off, so a caller cannot go on with half-parsed
    // counts.
    EXPECT_FALSE(options.sweep) << c.text;
    EXPECT_NE(message.find(c.expectedPart), std::string::npos) << c.text << ": " << message;
    EXPECT_NE(message.find(std::string("'") + c.text + "'"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// The row count is known only once the data file has been read, so this check is separate from
// parsing. A last count of 10 fits 10 rows and fails with 9; options without a sweep pass.
TEST(SearchModeOptions, LastFactorCountMustNotExceedTheRows) {
  SearchModeOptions options;
  std::string message;
  ASSERT_TRUE(options.ParseSweep("2:10", &message));
  EXPECT_TRUE(options.CheckSweepAgainstRows(10, "data.txt", &message));
  EXPECT_FALSE(options.CheckSweepAgainstRows(9, "data.txt", &message));
  EXPECT_NE(message.find("above the number of rows n = 9 of data.txt"), std::string::npos) << message;
  SearchModeOptions withoutSweep;
  EXPECT_TRUE(withoutSweep.CheckSweepAgainstRows(1, "data.txt", &message));
}

// The step goes before the last dot of the file name, so b.c.txt becomes b.c.k5.txt. A dot in a
// directory name or at the start of the file name does not begin an extension, and there the step
// is appended at the end.
TEST(SearchModeOptions, ResultFileNameOfEachStep) {
  const struct {
    const char* name;
    int32_t k;
    const char* expected;
  } cases[] = {{"usage.txt", 3, "usage.k3.txt"},       {"out/usage", 12, "out/usage.k12"},
               {"dir.d/u", 0, "dir.d/u.k0"},           {".usage", 1, ".usage.k1"},
               {"a/b.c.txt", 5, "a/b.c.k5.txt"},       {"basis", 20, "basis.k20"}};
  for (const auto& c : cases) EXPECT_EQ(SearchModeOptions::SweepResultFileName(c.name, c.k), c.expected) << c.name;
}

}  // namespace
