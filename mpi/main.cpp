/**
 * @file main.cpp
 * @brief main of packed-factorizer-mpi: the shared front end with the packed engine's rounds
 *        divided among MPI processes.
 *
 * mpirun -np P packed-factorizer-mpi -s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] [-b BASIS_FILE] [-e] [OPTION]...
 *
 * Process 0 runs the front end exactly as packed-factorizer does (MpiFactorizationEngine); the
 * other processes serve it with their blocks of the data, silently; every option of
 * packed-factorizer is divided.
 */
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/FactorizerFrontEnd.h"
#include "frontend/ProgramProfile.h"
#include "mpi/MpiFactorizationEngine.h"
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

/// Process 0: the front end's whole run.
int Coordinate(int argc, char** argv, MpiFactorizationEngine* engine) {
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
