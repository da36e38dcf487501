/**
 * @file LevelEngineRun.cpp
 * @brief Timed level::Zorvic::Run in this file's build configuration, from the problem's first
 *        row (a random source that always draws it).
 */
#include <chrono>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "bench/EngineRuns.h"
#include "level/IntegerMatrixLayout.h"
#include "level/Zorvic.h"
#include "platform/BuildConfiguration.h"
#include "tests/support/FixedDrawLevelStochastic.h"

// Copies the problem's flat array into a row matrix and its transpose, runs the level engine once
// on them, and returns the elapsed time, the objective and a checksum over both factors. The clock
// covers only the Run call, so allocation, copying and hashing stay outside the measurement. The
// matrices are owned here: they must exist before the engine is built on them and are freed after
// it is gone.
inline namespace FACTORIZER_CONFIGURATION {

EngineRunResult RunLevelEngine(const EngineProblem& problem, int numThreads) {
#if defined(_OPENMP)
  omp_set_num_threads(numThreads);  // the level driver sizes its regions when it is built
#else
  static_cast<void>(numThreads);
#endif
  using level::IntegerMatrix;
  using level::IntegerMatrixLayout;
  const int32_t n = problem.n, m = problem.m, s = problem.s, k = problem.k;
  IntegerMatrix data = IntegerMatrixLayout::Allocate(n, m);
  IntegerMatrix dataTransposed = IntegerMatrixLayout::Allocate(m, n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      // The index is widened before multiplying, since i * m can pass the 32-bit limit: 50000 *
      // 50000 is 2500000000.
      int value = problem.data[static_cast<size_t>(i) * m + j];
      IntegerMatrixLayout::GetPointerToRow(data, i, m)[j] = value;
      IntegerMatrixLayout::GetPointerToRow(dataTransposed, j, n)[i] = value;
    }
  }
  IntegerMatrix usage = IntegerMatrixLayout::Allocate(n, k);
  IntegerMatrix basisTransposed = IntegerMatrixLayout::Allocate(m, k);
  double objective = 0;
  double seconds = 0;
  {
    level::Zorvic zorvic(data, dataTransposed, n, m, k, s, new FixedDrawLevelStochastic(n, problem.firstRow));
    auto start = std::chrono::steady_clock::now();
    zorvic.Run(usage, basisTransposed, &objective);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  uint64_t checksum = kChecksumStart;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t l = 0; l < k; ++l) checksum = ChecksumValues(checksum, IntegerMatrixLayout::GetPointerToRow(usage, i, k)[l]);
  }
  // The basis is stored as m rows of k but walked factor by factor, so its values enter the
  // checksum in the same order as in RunPackedEngine.
  for (int32_t l = 0; l < k; ++l) {
    for (int32_t j = 0; j < m; ++j) {
      checksum = ChecksumValues(checksum, IntegerMatrixLayout::GetPointerToRow(basisTransposed, j, k)[l]);
    }
  }
  IntegerMatrixLayout::Free(usage, n);
  IntegerMatrixLayout::Free(basisTransposed, m);
  IntegerMatrixLayout::Free(data, n);
  IntegerMatrixLayout::Free(dataTransposed, m);
  // The two -1 say that calls and passes were not counted.
  return EngineRunResult{seconds, objective, checksum, -1, -1};
}

}  // namespace FACTORIZER_CONFIGURATION
