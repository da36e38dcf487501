/**
 * @file main.cpp
 * @brief main of packed-factorizer-mpi: the shared front end with the packed engine's rounds
 *        divided among MPI processes.
 *
 * mpirun -np P packed-factorizer-mpi -s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] [-b BASIS_FILE] [-e] [OPTION]...
 *
 * Process 0 runs the front end exactly as packed-factorizer does (MpiFactorizationEngine); the
 * other processes serve it with their blocks of the data, silently. An option the divided run
 * cannot honour is refused by process 0 before anything is read, with one line and exit status 2.
 */
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "frontend/FactorizerFrontEnd.h"
#include "frontend/OptionTable.h"
#include "frontend/ProgramProfile.h"
#include "mpi/MpiFactorizationEngine.h"
#include "platform/CommandLineTool.h"
#include "platform/TerminationSignals.h"

namespace {

const ProgramProfile kProfile = {
    kPackedFactorizerProgram, "packed-factorizer-mpi",
    "Factorizes the n x m matrix of values 0..s-1 in DATA_FILE into a usage matrix U (n x k) and a\n"
    "basis matrix B (k x m) whose max-min product approximates it; runs randomized rounds\n"
    "(20 unless --rounds) and keeps the one with the smallest error / (s-1). Started by mpirun:\n"
    "every process holds a block of the data rows and columns; --threads counts per process.\n",
    true, true};

/// Points standard output and error at /dev/null.
void SilenceStandardStreams() {
  const int nullDevice = open("/dev/null", O_WRONLY);
  if (nullDevice < 0) return;
  dup2(nullDevice, STDOUT_FILENO);
  dup2(nullDevice, STDERR_FILENO);
  close(nullDevice);
}

/// Runs `body` with standard output and error on /dev/null, and restores both.
template <typename Body>
auto Quietly(Body body) {
  std::cout.flush();
  std::cerr.flush();
  const int savedOutput = dup(STDOUT_FILENO), savedError = dup(STDERR_FILENO);
  SilenceStandardStreams();
  auto result = body();
  std::cout.flush();
  std::cerr.flush();
  if (savedOutput >= 0) {
    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
  }
  if (savedError >= 0) {
    dup2(savedError, STDERR_FILENO);
    close(savedError);
  }
  return result;
}

/// Process 0: refuses what the divided run cannot do, then the front end's whole run.
int Coordinate(int argc, char** argv, MpiFactorizationEngine* engine) {
  CommandLineTool tool(kProfile.defaultName);
  tool.SetProgramNameFromPath(argc > 0 ? argv[0] : nullptr);
  FactorizerSettings settings;
  const OptionTable optionTable(kProfile, tool.GetProgramName());
  // Parsed once without a word; every parse error and answer is the front end's own, below.
  const OptionTable::Outcome outcome = Quietly([&] { return optionTable.Parse(argc, argv, &settings); });
  if (outcome == OptionTable::Outcome::kRun) {
    if (const char* option = MpiFactorizationEngine::FindUnsupportedOption(settings)) {
      tool.Fail(std::string(option) + " is not available in a run divided among processes");
      return CommandLineTool::kExitUsageError;
    }
  }
  FactorizerFrontEnd frontEnd(kProfile);
  return frontEnd.Main(argc, argv, engine);
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int status = 0;
  {
    MpiFactorizationEngine engine(MPI_COMM_WORLD);
    if (rank == 0) {
      status = Coordinate(argc, argv, &engine);
      engine.Finish(status);
    } else {
      // The other processes print nothing.
      SilenceStandardStreams();
      TerminationSignals::Install();
      status = engine.Serve();
    }
    if (const char* path = std::getenv("FACTORIZER_MPI_STATISTICS")) engine.WriteStatistics(path);
  }
  MPI_Finalize();
  return status;
}
