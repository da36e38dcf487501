/**
 * @file OneRoundFactorization.h
 * @brief One randomization round of packed-factorizer's engine or of level-factorizer's engine on
 *        a small problem, in either build configuration, with the result read back as plain values.
 *
 * OneRoundFactorization.cpp (packed engine) and LevelOneRoundFactorization.cpp (level engine) are
 * each compiled once per configuration; each copy defines the function of its own configuration
 * namespace, so one fuzz target holds all four and can compare them. Both engines start the round
 * from the same given first basis row.
 */
#ifndef FUZZ_ONE_ROUND_FACTORIZATION_H
#define FUZZ_ONE_ROUND_FACTORIZATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/BuildConfiguration.h"

struct FuzzedProblem {
  int32_t numRows;                 ///< n >= 1
  int32_t numCols;                 ///< m >= 0
  int32_t numScaleValues;          ///< s >= 2
  int32_t numFactors;              ///< k, 0..n
  bool enforceBinaryUsageMatrix;   ///< usage values restricted to 0 and s-1
  int32_t firstRow;                ///< the data row the round's basis starts with, 0..n-1
  std::vector<int32_t> values;     ///< n·m data values, row by row
};

struct FuzzedFactorization {
  std::vector<int32_t> usage;      ///< U(i, l) at i·k + l
  std::vector<int32_t> basis;      ///< B(l, j) at l·m + j
  double objective;                ///< as the round runner reported it
  std::string roundLines;          ///< what the round runner printed
  bool allPackedRowsValid;         ///< every row of both results is a valid packed vector
};

// The configuration of this translation unit is an inline namespace and must be reopened as one;
// the other configuration is a plain namespace.
#if defined(_OPENMP)
#define FUZZ_OTHER_CONFIGURATION serial_configuration
#else
#define FUZZ_OTHER_CONFIGURATION parallel_configuration
#endif

// FactorizeOneRound: the packed engine with `numThreads` OpenMP threads (ignored by the serial
// configuration); with `literalEvaluation` its greedy cover uses the reference candidate loop
// instead of the kernels. FactorizeOneLevelRound: the level engine, which has no binary-usage
// option (the problem's flag must be false); allPackedRowsValid is always true there.
#define FUZZ_DECLARE_ONE_ROUND_FUNCTIONS                                                                        \
  FuzzedFactorization FactorizeOneRound(const FuzzedProblem& problem, int numThreads, bool literalEvaluation); \
  FuzzedFactorization FactorizeOneLevelRound(const FuzzedProblem& problem, int numThreads);

inline namespace FACTORIZER_CONFIGURATION {
FUZZ_DECLARE_ONE_ROUND_FUNCTIONS
}
namespace FUZZ_OTHER_CONFIGURATION {
FUZZ_DECLARE_ONE_ROUND_FUNCTIONS
}

#endif
