/**
 * @file LevelOneRoundFactorization.cpp
 * @brief One round of level-factorizer's engine for the fuzz target, in the configuration this
 *        file is compiled in (see OneRoundFactorization.h).
 */
#include <sstream>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "fuzz/OneRoundFactorization.h"
#include "level/IntegerMatrixLayout.h"
#include "level/RandomizationRoundRunner.h"
#include "level/Zorvic.h"
#include "tests/support/FixedDrawLevelStochastic.h"

// Runs one round of the level engine on a small problem and returns the factors as plain row-major
// vectors. The values are laid out twice, by row and by column, and the engine works from both.
// The runner fills a usage matrix and a transposed basis, which are copied out before all four
// matrices are freed.
inline namespace FACTORIZER_CONFIGURATION {

FuzzedFactorization FactorizeOneLevelRound(const FuzzedProblem& problem, int numThreads) {
#if defined(_OPENMP)
  // The driver sizes its per-thread scratch, and so its regions, when it is built.
  omp_set_num_threads(numThreads);
#else
  (void)numThreads;
#endif
  using level::IntegerMatrix;
  using level::IntegerMatrixLayout;
  const int32_t n = problem.numRows, m = problem.numCols, k = problem.numFactors;
  IntegerMatrix data = IntegerMatrixLayout::Allocate(n, m);
  IntegerMatrix dataTransposed = IntegerMatrixLayout::Allocate(m, n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      // With n=2 and m=3, entry (1, 2) comes from values[5]; it goes to position 2 of row 1 here
      // and to position 1 of row 2 in the transposed copy.
      IntegerMatrixLayout::GetPointerToRow(data, i, m)[j] = problem.values[static_cast<size_t>(i) * m + j];
      IntegerMatrixLayout::GetPointerToRow(dataTransposed, j, n)[i] = problem.values[static_cast<size_t>(i) * m + j];
    }
  }
  IntegerMatrix usage = IntegerMatrixLayout::Allocate(n, k);
  IntegerMatrix basisTransposed = IntegerMatrixLayout::Allocate(m, k);
  FuzzedFactorization result;
  {
    // The inner block ends the lifetime of the engine and its runner before the matrices they were
    // given are freed. The printed text is copied out inside it, while the stream still exists.
    level::Zorvic zorvic(data, dataTransposed, n, m, k, problem.numScaleValues,
                         new FixedDrawLevelStochastic(n, problem.firstRow));
    std::ostringstream lines;
    level::RandomizationRoundRunner runner(&zorvic, n, m, k, &lines);
    runner.Run(usage, basisTransposed, &result.objective, 1);
    result.roundLines = lines.str();
  }
  result.allPackedRowsValid = true;
  result.usage.resize(static_cast<size_t>(n) * k);
  result.basis.resize(static_cast<size_t>(k) * m);
  for (int32_t l = 0; l < k; ++l) {
    for (int32_t i = 0; i < n; ++i) result.usage[static_cast<size_t>(i) * k + l] = IntegerMatrixLayout::GetPointerToRow(usage, i, k)[l];
    for (int32_t j = 0; j < m; ++j) {
      // The engine's basis has one row per data column, so the indices swap: with m=3, factor 1 of
      // column 2 lands at index 5.
      result.basis[static_cast<size_t>(l) * m + j] = IntegerMatrixLayout::GetPointerToRow(basisTransposed, j, k)[l];
    }
  }
  // Each Free gets the row count used in the matching Allocate: n for usage and data, m for the
  // two transposed matrices.
  IntegerMatrixLayout::Free(usage, n);
  IntegerMatrixLayout::Free(basisTransposed, m);
  IntegerMatrixLayout::Free(data, n);
  IntegerMatrixLayout::Free(dataTransposed, m);
  return result;
}

}  // namespace FACTORIZER_CONFIGURATION
