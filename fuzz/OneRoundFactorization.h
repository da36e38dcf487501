/**
 * @file OneRoundFactorization.h
 * @brief One randomization round of packed-factorizer's engine on a small problem, in either
 *        build configuration, with the result read back as plain values.
 *
 * OneRoundFactorization.cpp is compiled once per configuration; each copy defines the function of
 * its own configuration namespace, so one fuzz target holds both and can compare them.
 */
#ifndef FUZZ_ONE_ROUND_FACTORIZATION_H
#define FUZZ_ONE_ROUND_FACTORIZATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "BuildConfiguration.h"

struct FuzzedProblem {
  int32_t numRows;                 ///< n >= 1
  int32_t numCols;                 ///< m >= 0
  int32_t numScaleValues;          ///< s >= 2
  int32_t numFactors;              ///< k, 0..n
  bool enforceBinaryUsageMatrix;   ///< usage values restricted to 0 and s-1
  unsigned int seed;               ///< seed of the random source that picks the first basis row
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

/// Runs one round with `numThreads` OpenMP threads (ignored by the serial configuration); with
/// `literalEvaluation` the greedy cover uses its reference candidate loop instead of the kernels.
inline namespace FACTORIZER_CONFIGURATION {
FuzzedFactorization FactorizeOneRound(const FuzzedProblem& problem, int numThreads, bool literalEvaluation);
}
namespace FUZZ_OTHER_CONFIGURATION {
FuzzedFactorization FactorizeOneRound(const FuzzedProblem& problem, int numThreads, bool literalEvaluation);
}

#endif
