/**
 * @file DemoProgramTest.cpp
 * @brief The three demonstration programs: no arguments, exit status 0, and their exact output.
 */
#include <gtest/gtest.h>

#include "tests/support/ProgramRunner.h"

namespace {

TEST(DemoPrograms, ExitZeroWithTheirFixedOutput) {
  const struct { const char* program; const char* expectedOutput; } cases[] = {
      {SCALAR_PRODUCT_DEMO_PATH, ""},
      {BITWISE_AND_DEMO_PATH, "121\n"},
      {SUPREMUM_DEMO_PATH, ""},
  };
  for (const auto& c : cases) {
    const ProgramRun result = RunProgram(c.program, {});
    EXPECT_EQ(result.exitStatus, 0) << c.program;
    EXPECT_EQ(result.standardOutput, c.expectedOutput) << c.program;
    EXPECT_EQ(result.standardError, "") << c.program;
  }
}

}  // namespace
