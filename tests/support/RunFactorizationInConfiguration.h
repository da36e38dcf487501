/**
 * @file RunFactorizationInConfiguration.h
 * @brief Runs the rounds in the serial or the parallel configuration, for comparisons inside one executable.
 *
 * Runs the round runner on one problem (a PackedProblem, scripted first-row draws) in the serial or
 * in the parallel configuration, so that a single test executable can compare the two.
 * RunFactorizationInConfiguration.cpp is compiled once per configuration; each copy defines the
 * function of its own namespace.
 */
#ifndef TESTS_SUPPORT_RUN_FACTORIZATION_IN_CONFIGURATION_H
#define TESTS_SUPPORT_RUN_FACTORIZATION_IN_CONFIGURATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/BuildConfiguration.h"
#include "run/BasisStart.h"
#include "tests/support/ReferenceFactorization.h"

struct FactorizationProblem {
  IntRows data;  // n rows of m values
  int32_t numCols;
  int32_t numScaleValues;
  int32_t numFactors;
  bool binaryUsage;
  std::vector<int32_t> firstRowDraws;  // one per round
  IntRows observed = {};  // n rows of m flags, 0 for a missing cell; empty: every cell observed
  BasisStart basisStart = BasisStart::kFarthestRow;  // the rounds' basis start
};

struct FactorizationOutcome {
  std::vector<uint64_t> usageTransposedEntries;  // packed words of the best round's U^T
  std::vector<uint64_t> basisEntries;            // packed words of the best round's B
  double objective;
  std::string roundLines;
  size_t numDrawsMade;
};

FACTORIZER_INLINE_IF_SERIAL namespace serial_configuration {
/// numThreads is ignored: the serial configuration has one thread. literalEvaluation: the greedy
/// cover's reference loop instead of the fast kernels (GreedyCoverCalculator::CandidateEvaluation).
FactorizationOutcome RunFactorization(const FactorizationProblem& problem, int numThreads, bool literalEvaluation = false);
}  // namespace serial_configuration
FACTORIZER_INLINE_IF_PARALLEL namespace parallel_configuration {
/// Sets the default thread count to numThreads before the rounds.
FactorizationOutcome RunFactorization(const FactorizationProblem& problem, int numThreads, bool literalEvaluation = false);
}  // namespace parallel_configuration

#endif
