/**
 * @file main.cpp
 * @brief main of packed-factorizer (and packed-factorizer-serial, the same source built without
 *        OpenMP): the shared front end with the packed engine.
 *
 * packed-factorizer -s DATA_FILE -k NUM_FACTORS [-D USAGE_FILE] [-b BASIS_FILE] [-e] [OPTION]...
 *
 * Options, files, checks, messages and exit codes are FactorizerFrontEnd's; the packed layout's
 * limits, matrices and rounds are PackedFactorizationEngine's.
 */
#include "app/PackedFactorizationEngine.h"
#include "frontend/FactorizerFrontEnd.h"
#include "frontend/ProgramProfile.h"

namespace {

const ProgramProfile kProfile = {
    kPackedFactorizerProgram, "packed-factorizer",
    "Factorizes the n x m matrix of values 0..s-1 in DATA_FILE into a usage matrix U (n x k) and a\n"
    "basis matrix B (k x m) whose max-min product approximates it; runs randomized rounds\n"
    "(20 unless --rounds) and keeps the one with the smallest error / (s-1).\n",
    true};

}  // namespace

int main(int argc, char** argv) {
  PackedFactorizationEngine engine;
  FactorizerFrontEnd frontEnd(kProfile);
  return frontEnd.Main(argc, argv, &engine);
}
