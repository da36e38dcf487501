/**
 * @file LevelFactorizerMain.cpp
 * @brief main of level-factorizer (parallel configuration) and level-factorizer-serial: the
 *        shared front end with the level engine.
 *
 *     level-factorizer -s DATA_FILE -k NUM_FACTORS -D USAGE_FILE -b BASIS_FILE
 *
 * Options, files, checks, messages and exit codes are FactorizerFrontEnd's; the level engine's
 * limits, matrices and rounds are LevelFactorizationEngine's. The final line
 * "Done: best result=<objective>" has no line end.
 */
#include "frontend/FactorizerFrontEnd.h"
#include "frontend/ProgramProfile.h"
#include "level/LevelFactorizationEngine.h"

namespace {

const ProgramProfile kProfile = {
    kLevelFactorizerProgram, "level-factorizer",
    "Factorizes the data matrix of DATA_FILE into NUM_FACTORS factors with the level-vector engine\n"
    "(20 randomization rounds unless --rounds) and writes the usage matrix to USAGE_FILE and the\n"
    "transposed basis to BASIS_FILE.\n",
    false};

}  // namespace

int main(int argc, char** argv) {
  level::LevelFactorizationEngine engine;
  FactorizerFrontEnd frontEnd(kProfile);
  return frontEnd.Main(argc, argv, &engine);
}
