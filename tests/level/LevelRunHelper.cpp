/**
 * @file LevelRunHelper.cpp
 * @brief Runs the level engine of the configuration it is compiled in on plain data with scripted draws.
 */
#include "tests/level/LevelRunHelper.h"

#include <sstream>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "level/IntegerMatrixLayout.h"
#include "level/RandomizationRoundRunner.h"
#include "level/Zorvic.h"
#include "platform/BuildConfiguration.h"
#include "tests/support/ScriptedLevelStochastic.h"

namespace level_test {
// Copies plain rows into the engine's matrix form, factorizes them with scripted draws and
// flattens the output matrices into vectors that a test can compare. RunEach calls one Zorvic
// directly, once per draw, while RunRounds hands the Zorvic to a RandomizationRoundRunner that
// performs the rounds. Both create the thread count guard first, then the matrices, then the
// Zorvic. The Zorvic is therefore built under the requested count, and destruction in reverse
// order ends it before the matrices it was given.
inline namespace FACTORIZER_CONFIGURATION {
namespace {

using level::IntegerMatrix;
using level::IntegerMatrixLayout;

// The data and its transpose in this configuration's matrix form, freed on destruction.
struct Problem {
  // The column count comes from the first row, so every other row must be at least that long. No
  // rows gives a 0 × 0 problem.
  Problem(const Rows& rows) : n(static_cast<int>(rows.size())), m(n > 0 ? static_cast<int>(rows[0].size()) : 0) {
    data = IntegerMatrixLayout::Allocate(n, m);
    transposed = IntegerMatrixLayout::Allocate(m, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) {
        // The last argument is the row length of the matrix being addressed: m for the data, n for
        // the transpose. The value rows[1][2] lands in row 1, column 2 of data and in row 2,
        // column 1 of transposed.
        IntegerMatrixLayout::GetPointerToRow(data, i, m)[j] = rows[i][j];
        IntegerMatrixLayout::GetPointerToRow(transposed, j, n)[i] = rows[i][j];
      }
  }
  ~Problem() {
    // Free takes the number of rows, so the two calls pass the same counts as the first arguments
    // of Allocate.
    IntegerMatrixLayout::Free(data, n);
    IntegerMatrixLayout::Free(transposed, m);
  }
  int n, m;
  IntegerMatrix data, transposed;
};

// Returns the entries row by row, so entry (i, l) is at i * numCols + l; with 3 columns, entry (2,
// 1) is at index 7. Going through the row pointer keeps the result independent of how a
// configuration stores its rows.
std::vector<int> Flatten(IntegerMatrix matrix, int numRows, int numCols) {
  std::vector<int> values;
  for (int i = 0; i < numRows; ++i) {
    const int* row = IntegerMatrixLayout::GetPointerToRow(matrix, i, numCols);
    values.insert(values.end(), row, row + numCols);
  }
  return values;
}

// Sets the thread count for the objects built in this scope and restores it afterwards.
struct ThreadCount {
  explicit ThreadCount(int numThreads) {
#if defined(_OPENMP)
    // The old count has to be read before it is changed. It is saved even when numThreads is 0,
    // because RunEach may raise the count later and the destructor must undo that too.
    previous = omp_get_max_threads();
    if (numThreads > 0) omp_set_num_threads(numThreads);
#else
    static_cast<void>(numThreads);
#endif
  }
  ~ThreadCount() {
#if defined(_OPENMP)
    omp_set_num_threads(previous);
#endif
  }
  int previous = 1;
};

}  // namespace

std::vector<Factorization> RunEach(const Rows& rows, int k, int s, const std::vector<int>& draws, int numThreads,
                                   int raiseThreadsTo) {
  ThreadCount threads(numThreads);
  Problem problem(rows);
  level::Zorvic zorvic(problem.data, problem.transposed, problem.n, problem.m, k, s,
                       new ScriptedLevelStochastic(problem.n, draws));
#if defined(_OPENMP)
  if (raiseThreadsTo > 0) omp_set_num_threads(raiseThreadsTo);
#else
  static_cast<void>(raiseThreadsTo);
#endif
  std::vector<Factorization> results;
  // All rounds share one Zorvic and one draw source, so a round continues from the state the
  // previous one left. The output matrices are new each time.
  for (size_t round = 0; round < draws.size(); ++round) {
    IntegerMatrix usage = IntegerMatrixLayout::Allocate(problem.n, k);
    IntegerMatrix basis = IntegerMatrixLayout::Allocate(problem.m, k);
    Factorization result;
    zorvic.Run(usage, basis, &result.objective);
    result.usage = Flatten(usage, problem.n, k);
    result.basis = Flatten(basis, problem.m, k);
    results.push_back(result);
    IntegerMatrixLayout::Free(usage, problem.n);
    IntegerMatrixLayout::Free(basis, problem.m);
  }
  return results;
}

RoundsResult RunRounds(const Rows& rows, int k, int s, const std::vector<int>& draws, int numThreads) {
  ThreadCount threads(numThreads);
  Problem problem(rows);
  RoundsResult result;
  // The draw source is handed a pointer into result, so result is declared before zorvic and
  // outlives it.
  level::Zorvic zorvic(problem.data, problem.transposed, problem.n, problem.m, k, s,
                       new ScriptedLevelStochastic(problem.n, draws, &result.numDrawsTaken));
  std::ostringstream lines;
  level::RandomizationRoundRunner runner(&zorvic, problem.n, problem.m, k, &lines);
  IntegerMatrix usage = IntegerMatrixLayout::Allocate(problem.n, k);
  IntegerMatrix basis = IntegerMatrixLayout::Allocate(problem.m, k);
  result.best.objective = -1.0;  // shows whether the runner wrote it
  runner.Run(usage, basis, &result.best.objective, static_cast<int>(draws.size()));
  result.best.usage = Flatten(usage, problem.n, k);
  result.best.basis = Flatten(basis, problem.m, k);
  result.roundLines = lines.str();
  IntegerMatrixLayout::Free(usage, problem.n);
  IntegerMatrixLayout::Free(basis, problem.m);
  return result;
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level_test
