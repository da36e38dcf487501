/**
 * @file CommandLineToolTest.cpp
 * @brief The command-line pieces every factorizer shares: -k reading, the program name, and the
 *        option table's parser and synopsis for each program.
 */
#include "platform/CommandLineTool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/OptionTable.h"

namespace {

// Tables of inputs and expected results check how the command line is read, first by the two small
// CommandLineTool helpers and then by the option table. The option tests go through Parse, which
// builds an argv from strings and fills a FactorizerSettings, once for a program with optional
// result files and once for one that requires them. Usage errors are checked by both the returned
// outcome and the text written to stderr.
TEST(CommandLineTool, ParsesTheFactorCountAsAtoiDoes) {
  // Reading stops at the first character that cannot continue the number: "3x" gives 3, "0x10"
  // gives 0, and "- 1" gives 0 because a space follows the sign. Values out of range are clamped,
  // so 2147483648 becomes 2147483647.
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

// The name is what follows the last slash. "dir/" leaves nothing there, so it keeps the default
// name, as do an empty and a null path.
TEST(CommandLineTool, ProgramNameIsTheBaseNameOfArgv0) {
  const struct {
    const char* argv0;
    const char* expected;
  } cases[] = {{"/usr/local/bin/packed-factorizer", "packed-factorizer"}, {"./pf", "pf"}, {"pf", "pf"},
               {"", "default-name"}, {nullptr, "default-name"}, {"dir/", "default-name"}};
  for (const auto& c : cases) {
    CommandLineTool tool("default-name");
    tool.SetProgramNameFromPath(c.argv0);
    EXPECT_EQ(tool.GetProgramName(), c.expected) << (c.argv0 ? c.argv0 : "(null)");
  }
}

const ProgramProfile kPacked = {kPackedFactorizerProgram, "pf", "", true};
const ProgramProfile kLevel = {kLevelFactorizerProgram, "lf", "", false};

// Takes the arguments by value because argv needs writable strings that live until Parse returns.
// The program name goes in before any pointer is taken, since inserting later could move the
// strings and leave the pointers dangling.
OptionTable::Outcome Parse(const ProgramProfile& profile, std::vector<std::string> arguments, FactorizerSettings* settings) {
  arguments.insert(arguments.begin(), "program");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  return OptionTable(profile, "program").Parse(static_cast<int>(argv.size()), argv.data(), settings);
}

TEST(OptionTable, LongAndShortFormsSetTheSameSettings) {
  // The fourth spelling attaches values to short options and has an operand in the middle, which
  // must not end the reading of options. The fifth gives the data file and k twice, and the later
  // value wins whichever form it uses.
  const std::vector<std::vector<std::string>> spellings = {
      {"-s", "d.txt", "-k", "3", "-D", "u.txt", "-b", "b.txt", "-e"},
      {"--data", "d.txt", "--factors", "3", "--usage", "u.txt", "--basis", "b.txt", "--binary-usage"},
      {"--data=d.txt", "--factors=3", "--usage=u.txt", "--basis=b.txt", "--binary-usage"},
      {"-sd.txt", "-k3", "operand", "-Du.txt", "-bb.txt", "-e"},
      {"-s", "x.txt", "--data", "d.txt", "-k", "9", "--factors=3", "-e", "-D", "u.txt", "-b", "b.txt"},
  };
  for (const auto& arguments : spellings) {
    SCOPED_TRACE(arguments[0]);
    FactorizerSettings settings;
    ASSERT_EQ(Parse(kPacked, arguments, &settings), OptionTable::Outcome::kRun);
    EXPECT_EQ(settings.dataFile, "d.txt");
    EXPECT_EQ(settings.numFactorsText, "3");
    EXPECT_EQ(settings.usageFile, "u.txt");
    EXPECT_EQ(settings.basisFile, "b.txt");
    EXPECT_TRUE(settings.enforceBinaryUsage);
  }
}

TEST(OptionTable, EachProgramTakesAndRequiresItsOwnOptions) {
  EXPECT_EQ(OptionTable(kPacked, "pf").Synopsis(), "-s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] [-b BASIS_FILE] [-e]");
  EXPECT_EQ(OptionTable(kLevel, "lf").Synopsis(), "-s DATA_FILE -k NUM_FACTORS -D USAGE_FILE -b BASIS_FILE");
  FactorizerSettings settings;
  // The capture spans all three calls, so the successful one runs under it too; the two error
  // messages are then looked up in the combined text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Parse(kPacked, {"-s", "d", "-k", "1"}, &settings), OptionTable::Outcome::kRun);
  EXPECT_EQ(Parse(kLevel, {"-s", "d", "-k", "1"}, &settings), OptionTable::Outcome::kUsageError);
  EXPECT_EQ(Parse(kLevel, {"-s", "d", "-k", "1", "-D", "u", "-b", "b", "--binary-usage"}, &settings),
            OptionTable::Outcome::kUsageError);
  const std::string errors = testing::internal::GetCapturedStderr();
  // Both absent options must be named in a single message, not just the first one found.
  EXPECT_NE(errors.find("program: missing options -D USAGE_FILE (the usage result file), -b BASIS_FILE (the basis result file)\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("program: unrecognized option '--binary-usage'\n"), std::string::npos) << errors;
}

}  // namespace
