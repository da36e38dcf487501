/*
 * Checks the limits that a problem's dimensions and array sizes must meet, by calling static
 * checks that return a bool and write the reason for a refusal through a pointer. Each table row
 * carries a complete problem, the bound to test it against and the exact message expected, so
 * acceptance and wording are checked together. The rows sit in pairs around a limit, which shows
 * whether that limit is inclusive or exclusive.
 */
#include "run/InputLimitChecker.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(InputLimitChecker, AcceptsTheLimitsAndRejectsJustBeyond) {
  constexpr int64_t k32 = InputLimitChecker::kMaxInt32;
  constexpr int64_t k64 = std::numeric_limits<int64_t>::max();
  struct Case {
    int32_t n, m, s, k;
    int64_t bound;              // exclusive bound on n·m·(s-1), the engine's
    const char* expectedError;  // empty: accepted
  };
  // Rows and k are inclusive at their ends: k = 4 with n = 4 passes, k = 5 does not. No columns is
  // a valid problem, no rows is not.
  const Case cases[] = {
      {1, 0, 2, 0, k32, ""},
      {4, 3, 5, 4, k32, ""},
      {0, 3, 5, 0, k32, "data file 'd.txt': the number of rows n is 0; it must be at least 1"},
      {-2, 3, 5, 0, k32, "data file 'd.txt': the number of rows n is -2; it must be at least 1"},
      {4, -1, 5, 0, k32, "data file 'd.txt': the number of columns m is -1; it must not be negative"},
      {4, 3, 1, 0, k32, "data file 'd.txt': the number of discrete values s is 1; it must be at least 2"},
      {4, 3, 5, -1, k32, "the number of factors k is -1; it must lie between 0 and the number of data rows n = 4"},
      {4, 3, 5, 5, k32, "the number of factors k is 5; it must lie between 0 and the number of data rows n = 4"},
      // n·m·(s-1) must stay below 2^31 - 1: 2147483646 is the largest accepted total.
      {2, 1073741823, 2, 0, k32, ""},
      {1, 2147483647, 2, 0, k32, "data file 'd.txt': the problem is too large: n·m·(s-1) = 1·2147483647·1 = 2147483647 must be below 2147483647"},
      {65536, 65536, 3, 1, k32, "data file 'd.txt': the problem is too large: n·m·(s-1) = 65536·65536·2 = 8589934592 must be below 2147483647"},
      {2147483647, 1, 2147483647, 0, k32, "data file 'd.txt': the problem is too large: n·m·(s-1) = 2147483647·1·2147483646 = 4611686011984936962 must be below 2147483647"},
      {2147483647, 2147483647, 2147483647, 0, k32, "data file 'd.txt': the problem is too large: n·m·(s-1) = 2147483647·2147483647·2147483646 = more than 9223372036854775807 must be below 2147483647"},
      // A 64-bit bound (the packed engine's) accepts totals past 2^31 and still refuses overflow.
      {65536, 65536, 3, 1, k64, ""},
      {2147483647, 2147483647, 2, 0, k64, ""},
      {2147483647, 2147483647, 2147483647, 0, k64, "data file 'd.txt': the problem is too large: n·m·(s-1) = 2147483647·2147483647·2147483646 = more than 9223372036854775807 must be below 9223372036854775807"},
  };
  for (const Case& c : cases) {
    // Declared afresh for each row, because an accepted row expects the text to be empty and a
    // message left from the row before would fail it.
    std::string error;
    bool accepted = InputLimitChecker::CheckProblem("d.txt", c.n, c.m, c.s, c.k, c.bound, &error);
    EXPECT_EQ(accepted, std::string(c.expectedError).empty()) << c.n << " " << c.m << " " << c.s << " " << c.k;
    EXPECT_EQ(error, c.expectedError);
  }
}

TEST(InputLimitChecker, ArrayBytesLimit) {
  std::string error;
  // Unlike the exclusive total above, this limit is inclusive: 2147483647 · 1 bytes equals it and
  // passes, while 1073741824 · 2 = 2147483648 is one byte over.
  EXPECT_TRUE(InputLimitChecker::CheckArrayBytes("the basis matrix", 2147483647, 1, &error));
  EXPECT_FALSE(InputLimitChecker::CheckArrayBytes("the basis matrix", 1073741824, 2, &error));
  EXPECT_EQ(error, "the problem is too large: the basis matrix would take 2147483648 bytes, more than the limit of 2147483647");
}

}  // namespace
