/**
 * @file EngineRuns.h
 * @brief One factorization run of each engine, callable from one program for both build
 *        configurations: PackedEngineRun.cpp and LevelEngineRun.cpp are compiled once per
 *        configuration, and each copy defines the functions of its configuration's namespace.
 */
#ifndef BENCH_ENGINE_RUNS_H
#define BENCH_ENGINE_RUNS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/BuildConfiguration.h"

// The configuration of the including file is an inline namespace; it must be declared inline
// before the plain declarations below reopen it.
inline namespace FACTORIZER_CONFIGURATION {}

/// A data matrix in plain form and the first data row that the basis initialization draws.
struct EngineProblem {
  std::string name;
  int32_t n;
  int32_t m;
  int32_t s;
  int32_t k;
  std::vector<int32_t> data;  ///< n rows of m values, row-major
  int32_t firstRow;
  /// Negative: no observed-cell mask. Otherwise each cell is missing with this probability (a
  /// fixed draw) and the data matrices carry the mask; 0 gives a mask with every cell observed,
  /// which runs the masked kernels on exactly the unmasked run's work.
  double missingShare = -1;
};

/// What one timed run did.
struct EngineRunResult {
  double seconds;      ///< one Zorvic::Run (the factorization), nothing else
  double objective;    ///< best error / (s-1)
  uint64_t checksum;   ///< of the returned usage and basis values, equal for equal factorizations
  int64_t numCalls;    ///< greedy cover calls (packed engine with counting on; else -1)
  int64_t numPasses;   ///< greedy cover passes (packed engine with counting on; else -1)
};

/// One packed run: the literal or the fast greedy cover, with numThreads threads in the
/// parallel configuration (ignored in the serial one), repeated numRepetitions times; the result
/// keeps the shortest time (every repetition must give the same factorization, else the checksum
/// is set to 0).
struct PackedRunRequest {
  bool literal;
  int numThreads;
  bool countWork;
  int numRepetitions;
};

FACTORIZER_INLINE_IF_SERIAL namespace serial_configuration {
/// Builds the packed matrices once and performs the requested runs in order.
std::vector<EngineRunResult> RunPackedEngine(const EngineProblem& problem, const std::vector<PackedRunRequest>& requests);
/// One level-engine run (serial configuration: numThreads ignored).
EngineRunResult RunLevelEngine(const EngineProblem& problem, int numThreads);
}  // namespace serial_configuration
FACTORIZER_INLINE_IF_PARALLEL namespace parallel_configuration {
std::vector<EngineRunResult> RunPackedEngine(const EngineProblem& problem, const std::vector<PackedRunRequest>& requests);
EngineRunResult RunLevelEngine(const EngineProblem& problem, int numThreads);
}  // namespace parallel_configuration

/// FNV-1a over 32-bit values, the checksum of a factorization's integer matrices.
inline uint64_t ChecksumValues(uint64_t checksum, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int byte = 0; byte < 4; ++byte) {
    checksum ^= (bits >> (8 * byte)) & 0xffu;
    checksum *= 1099511628211ull;
  }
  return checksum;
}
constexpr uint64_t kChecksumStart = 14695981039346656037ull;

#endif
