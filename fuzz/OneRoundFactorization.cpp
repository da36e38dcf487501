/**
 * @file OneRoundFactorization.cpp
 * @brief One round of packed-factorizer's engine for the fuzz target, in the configuration this
 *        file is compiled in (see OneRoundFactorization.h).
 */
#include "fuzz/OneRoundFactorization.h"

#include <sstream>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "engine/GreedyCoverCalculator.h"
#include "engine/RandomizationRoundRunner.h"
#include "engine/Zorvic.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/FixedDrawStochastic.h"
#include "tests/support/PackedProblem.h"

namespace {

// Runs one round of the packed engine and unpacks its factors into plain row-major vectors.
// FactorizeOneRound sets the thread count and picks the candidate evaluation; Factorize packs the
// problem, runs the round and reads the results back. The rows of both factors are also tested for
// validity, stopping at the first bad one, and a matrix with no rows passes.
bool AllRowsValid(const DiscreteMatrix& matrix, const DiscreteVectorStorageInfo* info) {
  for (int32_t r = 0; r < matrix.numRows; ++r) {
    if (!info->IsValidPackedVector(matrix.GetPointerToRow(r, info))) return false;
  }
  return true;
}

}  // namespace

// The helpers sit in unnamed namespaces, so the copies of this source compiled for each
// configuration can be linked into one program.
inline namespace FACTORIZER_CONFIGURATION {

namespace {

FuzzedFactorization Factorize(const FuzzedProblem& problem, GreedyCoverCalculator::CandidateEvaluation evaluation) {
  const int32_t n = problem.numRows, m = problem.numCols, k = problem.numFactors;
  // This object holds the matrices, masks and layout infos that the references below point into,
  // so it must outlive the run and the read-back.
  PackedProblem packed(problem.values, n, m, problem.numScaleValues, k);
  const DiscreteVectorStorageInfo& infoM = packed.infoM;
  const DiscreteVectorStorageInfo& infoN = packed.infoN;
  DiscreteMatrix& usageMatrixTransposed = *packed.usageMatrixTransposed;
  DiscreteMatrix& basisMatrix = *packed.basisMatrix;

  FixedDrawStochastic stochastic(n, problem.firstRow);
  Zorvic zorvic(&stochastic, problem.enforceBinaryUsageMatrix, evaluation);
  std::ostringstream lines;
  RandomizationRoundRunner runner(&zorvic, &lines);
  FuzzedFactorization result;
  runner.Run(packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &usageMatrixTransposed, &basisMatrix,
             &result.objective, 1, &infoM, &infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get());

  result.roundLines = lines.str();
  // Rows of the transposed usage have n entries and rows of the basis have m, hence the different
  // infos.
  result.allPackedRowsValid = AllRowsValid(usageMatrixTransposed, &infoN) && AllRowsValid(basisMatrix, &infoM);
  result.usage.resize(static_cast<size_t>(n) * k);
  result.basis.resize(static_cast<size_t>(k) * m);
  for (int32_t l = 0; l < k; ++l) {
    // Usage is stored by factor, so the indices swap: with k=2, entry 2 of factor 1 goes to index
    // 5. The basis below keeps its order.
    for (int32_t i = 0; i < n; ++i) result.usage[static_cast<size_t>(i) * k + l] = usageMatrixTransposed.GetValue(l, i, &infoN);
    for (int32_t j = 0; j < m; ++j) result.basis[static_cast<size_t>(l) * m + j] = basisMatrix.GetValue(l, j, &infoM);
  }
  return result;
}

}  // namespace

FuzzedFactorization FactorizeOneRound(const FuzzedProblem& problem, int numThreads, bool literalEvaluation) {
#if defined(_OPENMP)
  // Set before the engine is built and run, and it stays in force for later parallel regions
  // started from this thread.
  omp_set_num_threads(numThreads);
#else
  (void)numThreads;
#endif
  using Evaluation = GreedyCoverCalculator::CandidateEvaluation;
  return Factorize(problem, literalEvaluation ? Evaluation::Literal : Evaluation::Fast);
}

}  // namespace FACTORIZER_CONFIGURATION
