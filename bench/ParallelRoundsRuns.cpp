/**
 * @file ParallelRoundsRuns.cpp
 * @brief One timed run of all rounds of either engine, in the configuration this copy is compiled in.
 */
#include "bench/ParallelRoundsRuns.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>

#include "engine/RandomizationRoundRunner.h"
#include "engine/Stochastic.h"
#include "engine/Zorvic.h"
#include "level/IntegerMatrixLayout.h"
#include "level/RandomizationRoundRunner.h"
#include "level/Stochastic.h"
#include "level/Zorvic.h"
#include "run/RunControl.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

// Builds an engine's inputs from the flat problem array, runs all rounds under a RunControl, and
// reduces the outcome to one checksum. The text the runner writes goes to a string stream and is
// hashed first, then the two factor matrices, so variants agree only if their round lines and
// their final pair do. Packed storage is hashed by word and level matrices by entry, so checksums
// are comparable only between runs of the same engine.
inline namespace FACTORIZER_CONFIGURATION {
namespace {

using Clock = std::chrono::steady_clock;

// Multiplying after the xor makes the result depend on the order of the values. The product wraps
// modulo 2^64, and as the multiplier is odd, two different values never give the same result from
// the same hash.
uint64_t Mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 0x100000001b3ull; }

uint64_t HashText(uint64_t hash, const std::string& text) {
  // Reading the bytes as unsigned keeps one above 127 from being sign-extended: 0xE9 enters as 233
  // whether or not char is signed.
  for (unsigned char c : text) hash = Mix(hash, c);
  return hash;
}

/// The level engine's generator seeded with a given value (its seeded constructor is protected).
class SeededLevelStochastic : public level::Stochastic {
 public:
  SeededLevelStochastic(int32_t upperLimitExclusive, uint32_t seed) : level::Stochastic(upperLimitExclusive, seed) {}
};

}  // namespace

RoundsRunResult RunPackedRounds(const RoundsProblem& problem, const RoundsRequest& request) {
  // Each info belongs to a row length: infoM goes with matrices whose rows have m entries, infoN
  // with those of n, and every later call must pair them the same way.
  DiscreteVectorStorageInfo infoM(problem.m, problem.s), infoN(problem.n, problem.s);
  DiscreteMatrix dataMatrix(problem.n, problem.m, &infoM), dataMatrixTransposed(problem.m, problem.n, &infoN);
  for (int32_t i = 0; i < problem.n; ++i) {
    for (int32_t j = 0; j < problem.m; ++j) {
      const int32_t value = problem.data[static_cast<size_t>(i) * problem.m + j];
      dataMatrix.SetValue(i, j, value, &infoM);
      dataMatrixTransposed.SetValue(j, i, value, &infoN);
    }
  }
  DiscreteMatrix usageMatrixTransposed(request.k, problem.n, &infoN), basisMatrix(request.k, problem.m, &infoM);
  std::unique_ptr<DiscreteMatrix> rowValueMasks(DiscreteMatrix::CreateValueMaskMatrix(&infoM));
  std::unique_ptr<DiscreteMatrix> columnValueMasks(DiscreteMatrix::CreateValueMaskMatrix(&infoN));
  // A new generator from the request's seed in every call gives repeated runs the same draws; one
  // kept across calls would carry on from where the last run stopped.
  Stochastic stochastic(problem.n, request.seed);
  Zorvic zorvic(&stochastic, false);
  std::ostringstream lines;
  RandomizationRoundRunner runner(&zorvic, &lines);
  RunControl control;
  control.numRounds = request.numRounds;
  control.numThreads = request.numThreads;
  RoundsRunResult result{};
  // Packing the data and building the masks are done by now, so only the rounds are timed.
  const Clock::time_point start = Clock::now();
  runner.Run(&dataMatrix, &dataMatrixTransposed, &usageMatrixTransposed, &basisMatrix, &result.objective, &control, &infoM,
             &infoN, rowValueMasks.get(), columnValueMasks.get());
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  uint64_t hash = HashText(0xcbf29ce484222325ull, lines.str());
  for (const DiscreteMatrix* matrix : {&usageMatrixTransposed, &basisMatrix}) {
    // Dividing the byte count by 8 gives the number of entries to hash, 80 bytes giving 10. The
    // stored words are hashed as they lie, without unpacking values.
    for (int64_t w = 0; w < matrix->numBytesUsedToRepresentAllEntries / 8; ++w) hash = Mix(hash, matrix->entries[w]);
  }
  result.checksum = hash;
  // Read after Run, because the benchmark prints this count for the variant that leaves the choice
  // of threads open.
  result.numThreadsUsed = control.numThreadsUsed;
  return result;
}

// Level counterpart of RunPackedRounds, with plain integer matrices that must be freed by hand;
// usage has n rows and basis m rows, both k wide.
RoundsRunResult RunLevelRounds(const RoundsProblem& problem, const RoundsRequest& request) {
  using level::IntegerMatrixLayout;
  level::IntegerMatrix data = IntegerMatrixLayout::Allocate(problem.n, problem.m);
  level::IntegerMatrix transposed = IntegerMatrixLayout::Allocate(problem.m, problem.n);
  for (int32_t i = 0; i < problem.n; ++i) {
    for (int32_t j = 0; j < problem.m; ++j) {
      const int32_t value = problem.data[static_cast<size_t>(i) * problem.m + j];
      IntegerMatrixLayout::GetPointerToRow(data, i, problem.m)[j] = value;
      IntegerMatrixLayout::GetPointerToRow(transposed, j, problem.n)[i] = value;
    }
  }
  level::IntegerMatrix usage = IntegerMatrixLayout::Allocate(problem.n, request.k);
  level::IntegerMatrix basis = IntegerMatrixLayout::Allocate(problem.m, request.k);
  RoundsRunResult result{};
  {
    // The inner block destroys the runner and the engine before the matrices they were given are
    // freed below.
    level::Zorvic zorvic(data, transposed, problem.n, problem.m, request.k, problem.s,
                         new SeededLevelStochastic(problem.n, request.seed));
    std::ostringstream lines;
    level::RandomizationRoundRunner runner(&zorvic, problem.n, problem.m, request.k, &lines);
    RunControl control;
    control.numRounds = request.numRounds;
    control.numThreads = request.numThreads;
    const Clock::time_point start = Clock::now();
    runner.Run(usage, basis, &result.objective, &control);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    uint64_t hash = HashText(0xcbf29ce484222325ull, lines.str());
    for (int32_t i = 0; i < problem.n; ++i) {
      for (int32_t l = 0; l < request.k; ++l) hash = Mix(hash, IntegerMatrixLayout::GetPointerToRow(usage, i, request.k)[l]);
    }
    // Row order is enough here, as this hash is compared only with other results of this function.
    for (int32_t j = 0; j < problem.m; ++j) {
      for (int32_t l = 0; l < request.k; ++l) hash = Mix(hash, IntegerMatrixLayout::GetPointerToRow(basis, j, request.k)[l]);
    }
    result.checksum = hash;
    result.numThreadsUsed = control.numThreadsUsed;
  }
  // Each Free gets the row count its matrix was allocated with, n or m, not the row length.
  IntegerMatrixLayout::Free(usage, problem.n);
  IntegerMatrixLayout::Free(basis, problem.m);
  IntegerMatrixLayout::Free(data, problem.n);
  IntegerMatrixLayout::Free(transposed, problem.m);
  return result;
}

}  // namespace FACTORIZER_CONFIGURATION
