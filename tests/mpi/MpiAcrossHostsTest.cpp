/**
 * @file MpiAcrossHostsTest.cpp
 * @brief packed-factorizer-mpi across two test hosts (network namespaces joined over TCP by
 *        run-across-namespaces.sh): the same output, files and report figures as
 *        packed-factorizer-serial. Skipped where namespaces cannot be made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

TEST(MpiAcrossHostsTest, FourProcessesOnTwoHostsMatchTheSerialProgram) {
  TemporaryDirectory directory;
  const fs::path dir = directory.path;
  const std::vector<std::string> arguments = {"-s", std::string(EXAMPLES_DIRECTORY) + "/dna.txt", "-k", "6", "--rounds", "3",
                                              "--seed", "3", "-D", "u.txt", "-b", "b.txt", "--report", "r.json"};
  // Both programs get the same relative result names, so the serial run needs its own directory to
  // keep its files apart from those of the divided run.
  fs::create_directory(dir / "serial");
  const ProgramRun serial = RunProgram(PACKED_FACTORIZER_SERIAL_PATH, arguments, ProgramRunOptions{(dir / "serial").string(), ""});
  ASSERT_EQ(serial.exitStatus, 0) << serial.standardError;

  // The script takes the launcher, the directory for its results, the process count and then the
  // program with its options; the shared arguments go last, so both programs receive the same
  // ones.
  std::vector<std::string> script = {ACROSS_HOSTS_SCRIPT, MPIEXEC_PATH, dir.string(), "4", PACKED_FACTORIZER_MPI_PATH,
                                     "--threads", "2"};
  script.insert(script.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunProgram("/bin/bash", script);
  // Status 77 is the script's signal to skip, so it has to be tested before the assertion that
  // demands 0.
  if (run.exitStatus == 77) GTEST_SKIP() << run.standardOutput;
  ASSERT_EQ(run.exitStatus, 0) << run.standardOutput << run.standardError;
  // The program's own exit status arrives through this file, separately from the script's status
  // checked above.
  EXPECT_EQ(ReadFile(dir / "mpi.status"), "0\n") << ReadFile(dir / "mpi.err");
  EXPECT_EQ(ReadFile(dir / "mpi.out"), serial.standardOutput);
  EXPECT_EQ(ReadFile(dir / "mpi.err"), "");
  EXPECT_EQ(ReadFile(dir / "u.txt"), ReadFile(dir / "serial/u.txt"));
  EXPECT_EQ(ReadFile(dir / "b.txt"), ReadFile(dir / "serial/b.txt"));
  // Only the "best" entry is compared, since thread counts differ between the runs; the lambda
  // returns a copy, which outlives the parsed report.
  const auto best = [](const fs::path& path) { return nlohmann::json::parse(ReadFile(path))["best"]; };
  EXPECT_EQ(best(dir / "r.json"), best(dir / "serial/r.json"));
}

}  // namespace
