#include "fuzz/OneRoundFactorization.h"

#include <memory>
#include <sstream>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/engine/FixedDrawStochastic.h"
#include "engine/GreedyCoverCalculator.h"
#include "engine/RandomizationRoundRunner.h"
#include "engine/Stochastic.h"
#include "engine/Zorvic.h"

namespace {

bool AllRowsValid(const DiscreteMatrix& matrix, const DiscreteVectorStorageInfo* info) {
  for (int32_t r = 0; r < matrix.numRows; ++r) {
    if (!info->IsValidPackedVector(matrix.GetPointerToRow(r, info))) return false;
  }
  return true;
}

}  // namespace

inline namespace FACTORIZER_CONFIGURATION {

namespace {

FuzzedFactorization Factorize(const FuzzedProblem& problem) {
  const int32_t n = problem.numRows, m = problem.numCols, s = problem.numScaleValues, k = problem.numFactors;
  DiscreteVectorStorageInfo infoM(m, s);
  DiscreteVectorStorageInfo infoN(n, s);
  DiscreteMatrix dataMatrix(n, m, &infoM);
  DiscreteMatrix dataMatrixTransposed(m, n, &infoN);
  DiscreteMatrix usageMatrixTransposed(k, n, &infoN);
  DiscreteMatrix basisMatrix(k, m, &infoM);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      dataMatrix.SetValue(i, j, problem.values[static_cast<size_t>(i) * m + j], &infoM);
      dataMatrixTransposed.SetValue(j, i, problem.values[static_cast<size_t>(i) * m + j], &infoN);
    }
  }
  std::unique_ptr<DiscreteMatrix> rowValueMasks(DiscreteMatrix::CreateValueMaskMatrix(&infoM));
  std::unique_ptr<DiscreteMatrix> columnValueMasks(DiscreteMatrix::CreateValueMaskMatrix(&infoN));

  FixedDrawStochastic stochastic(n, problem.firstRow);
  Zorvic zorvic(&stochastic, problem.enforceBinaryUsageMatrix);
  std::ostringstream lines;
  RandomizationRoundRunner runner(&zorvic, &lines);
  FuzzedFactorization result;
  runner.Run(&dataMatrix, &dataMatrixTransposed, &usageMatrixTransposed, &basisMatrix, &result.objective, 1, &infoM,
             &infoN, rowValueMasks.get(), columnValueMasks.get());

  result.roundLines = lines.str();
  result.allPackedRowsValid = AllRowsValid(usageMatrixTransposed, &infoN) && AllRowsValid(basisMatrix, &infoM);
  result.usage.resize(static_cast<size_t>(n) * k);
  result.basis.resize(static_cast<size_t>(k) * m);
  for (int32_t l = 0; l < k; ++l) {
    for (int32_t i = 0; i < n; ++i) result.usage[static_cast<size_t>(i) * k + l] = usageMatrixTransposed.GetValue(l, i, &infoN);
    for (int32_t j = 0; j < m; ++j) result.basis[static_cast<size_t>(l) * m + j] = basisMatrix.GetValue(l, j, &infoM);
  }
  return result;
}

}  // namespace

FuzzedFactorization FactorizeOneRound(const FuzzedProblem& problem, int numThreads, bool literalEvaluation) {
#if defined(_OPENMP)
  omp_set_num_threads(numThreads);
#else
  (void)numThreads;
#endif
  using Evaluation = GreedyCoverCalculator::CandidateEvaluation;
  GreedyCoverCalculator::SetCandidateEvaluationOfNewCalculators(literalEvaluation ? Evaluation::Literal : Evaluation::Fast);
  FuzzedFactorization result = Factorize(problem);
  GreedyCoverCalculator::SetCandidateEvaluationOfNewCalculators(Evaluation::Fast);
  return result;
}

}  // namespace FACTORIZER_CONFIGURATION
