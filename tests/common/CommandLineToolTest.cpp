/*
 * Runs two tables through CommandLineTool: factor-count texts against the integers they parse to,
 * and argv[0] values against the resulting program name.
 */
#include "common/CommandLineTool.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTool, ParsesTheFactorCountAsAtoiDoes) {
  // Parsing stops at the first non-digit, so "0x10" gives 0. Out-of-range values clamp: 2147483648
  // gives 2147483647.
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"3", 3},       {"3x", 3},       {"x", 0},   {"", 0},          {"  +2", 2},
      {"\t-4", -4},   {"0x10", 0},     {"- 1", 0}, {"2147483647", 2147483647},
      {"2147483648", 2147483647},      {"99999999999999999999999", 2147483647},
      {"-99999999999999999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineTool::ParseFactorCount(c.text), c.expected) << "'" << c.text << "'";
}

TEST(CommandLineTool, ProgramNameIsTheBaseNameOfArgv0) {
  const struct {
    const char* argv0;
    const char* expected;
  } cases[] = {{"/usr/local/bin/packed-factorizer", "packed-factorizer"}, {"./pf", "pf"}, {"pf", "pf"},
               {"", "default-name"}, {nullptr, "default-name"}, {"dir/", "default-name"}};
  for (const auto& c : cases) {
    // A fresh tool per case: null, empty or slash-ended paths must keep the constructor's name.
    CommandLineTool tool("default-name");
    tool.SetProgramNameFromPath(c.argv0);
    EXPECT_EQ(tool.GetProgramName(), c.expected) << (c.argv0 ? c.argv0 : "(null)");
  }
}

}  // namespace
