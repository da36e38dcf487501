/**
 * @file RunSearchInConfiguration.h
 * @brief Runs the thorough rounds or the factor-count sweep in the serial or the parallel
 *        configuration, so that one test executable compares the two.
 *
 * RunSearchInConfiguration.cpp is compiled once per configuration; each copy defines the
 * functions of its own namespace. The draws are scripted (one first row per round). Every
 * local-search sweep runs on the team of threads, however small the problem (minimum work 0),
 * and skips columns by their bounds however short its vectors (minimum words 0).
 */
#ifndef TESTS_ENGINE_THOROUGH_RUN_SEARCH_IN_CONFIGURATION_H
#define TESTS_ENGINE_THOROUGH_RUN_SEARCH_IN_CONFIGURATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/BuildConfiguration.h"
#include "tests/support/PackedMatrixTestSupport.h"

struct SearchProblem {
  IntRows data;  // n rows of m values
  int32_t numCols;
  int32_t numScaleValues;
  int32_t numFactors;  // k of a thorough run; ignored by the sweep
  bool binaryUsage;
  std::vector<int32_t> firstRowDraws;  // one per round
  IntRows observed = {};  // n rows of m flags, 0 for a missing cell; empty: every cell observed
  int32_t roundsSideBySide = -1;  // thorough rounds: the first ones side by side; negative: by cost
};

struct SearchOutcome {
  IntRows usage;  // n × k of the best pair (the last step's for a sweep)
  IntRows basis;  // k × m
  int64_t error = -1;
  std::string roundLines;            // thorough rounds only
  std::vector<int64_t> roundErrors;  // RunControl records, thorough rounds only
  std::vector<int64_t> stepErrors;   // sweep: the error of every step, in k order
  std::vector<int64_t> stepPlainErrors;  // sweep: each step's pair recomputed in plain integers
  std::vector<std::string> stepLines;    // sweep: FormatStep of every step, seconds removed
};

FACTORIZER_INLINE_IF_SERIAL namespace serial_configuration {
/// numThreads is ignored: the serial configuration has one thread. It helps no sweep, so
/// numSweepsHelped would hold round 0 for the whole 10 s: pass none.
SearchOutcome RunThoroughRounds(const SearchProblem& problem, int numThreads, int64_t* numSweepsHelped = nullptr);
SearchOutcome RunFactorCountSweep(const SearchProblem& problem, int32_t firstK, int32_t lastK, int numThreads);
/// The default rounds (RandomizationRoundRunner) with the same draws: best pair, error, lines.
SearchOutcome RunDefaultRounds(const SearchProblem& problem);
}  // namespace serial_configuration
FACTORIZER_INLINE_IF_PARALLEL namespace parallel_configuration {
/// Sets the run's thread count to numThreads (through RunControl::numThreads). With
/// numSweepsHelped, round 0 is held at its first progress notice until a sweep was helped by a
/// thread with no round left (10 s at most), and *numSweepsHelped receives the runner's count.
SearchOutcome RunThoroughRounds(const SearchProblem& problem, int numThreads, int64_t* numSweepsHelped = nullptr);
SearchOutcome RunFactorCountSweep(const SearchProblem& problem, int32_t firstK, int32_t lastK, int numThreads);
SearchOutcome RunDefaultRounds(const SearchProblem& problem);
}  // namespace parallel_configuration

#endif
