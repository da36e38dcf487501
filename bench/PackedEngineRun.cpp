/**
 * @file PackedEngineRun.cpp
 * @brief Timed Zorvic::Run of the packed engine in this file's build configuration.
 *
 * The packed objects are built as the front end builds them (both descriptors, the data matrix
 * and its transpose, zeroed factors, the two value-mask matrices); the random source always
 * returns the problem's first row, so every run starts from the same basis.
 */
#include <chrono>
#include <memory>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "common/BuildConfiguration.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "bench/EngineRuns.h"
#include "tests/engine/FixedDrawStochastic.h"
#include "engine/GreedyCoverCalculator.h"
#include "engine/Stochastic.h"
#include "engine/Zorvic.h"

inline namespace FACTORIZER_CONFIGURATION {

std::vector<EngineRunResult> RunPackedEngine(const EngineProblem& problem, const std::vector<PackedRunRequest>& requests) {
  const int32_t n = problem.n, m = problem.m, s = problem.s, k = problem.k;
  DiscreteVectorStorageInfo infoM(m, s);
  DiscreteVectorStorageInfo infoN(n, s);
  DiscreteMatrix dataMatrix(n, m, &infoM);
  DiscreteMatrix dataMatrixTransposed(m, n, &infoN);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      int32_t value = problem.data[static_cast<size_t>(i) * m + j];
      dataMatrix.SetValue(i, j, value, &infoM);
      dataMatrixTransposed.SetValue(j, i, value, &infoN);
    }
  }
  std::unique_ptr<DiscreteMatrix> rowValueMasks = std::unique_ptr<DiscreteMatrix>(DiscreteMatrix::CreateValueMaskMatrix(&infoM));
  std::unique_ptr<DiscreteMatrix> columnValueMasks = std::unique_ptr<DiscreteMatrix>(DiscreteMatrix::CreateValueMaskMatrix(&infoN));

  auto runOnce = [&](const PackedRunRequest& request) {
#if defined(_OPENMP)
    omp_set_num_threads(request.numThreads);
#endif
    DiscreteMatrix usageMatrixTransposed(k, n, &infoN);
    DiscreteMatrix basisMatrix(k, m, &infoM);
    FixedDrawStochastic stochastic(n, problem.firstRow);
    Zorvic zorvic(&stochastic, false);
    GreedyCoverCalculator::SetCandidateEvaluationOfNewCalculators(
        request.literal ? GreedyCoverCalculator::CandidateEvaluation::Literal : GreedyCoverCalculator::CandidateEvaluation::Fast);
    GreedyCoverCalculator::SetWorkCounting(request.countWork);
    GreedyCoverCalculator::TakeWorkCounts();
    double objective = 0;
    auto start = std::chrono::steady_clock::now();
    zorvic.Run(&dataMatrix, &dataMatrixTransposed, &usageMatrixTransposed, &basisMatrix, &objective, &infoM, &infoN,
               rowValueMasks.get(), columnValueMasks.get());
    auto stop = std::chrono::steady_clock::now();
    GreedyCoverCalculator::WorkCounts counts = GreedyCoverCalculator::TakeWorkCounts();
    GreedyCoverCalculator::SetWorkCounting(false);
    GreedyCoverCalculator::SetCandidateEvaluationOfNewCalculators(GreedyCoverCalculator::CandidateEvaluation::Fast);

    uint64_t checksum = kChecksumStart;
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t l = 0; l < k; ++l) checksum = ChecksumValues(checksum, usageMatrixTransposed.GetValue(l, i, &infoN));
    }
    for (int32_t l = 0; l < k; ++l) {
      for (int32_t j = 0; j < m; ++j) checksum = ChecksumValues(checksum, basisMatrix.GetValue(l, j, &infoM));
    }
    return EngineRunResult{std::chrono::duration<double>(stop - start).count(), objective, checksum,
                           request.countWork ? counts.numCalls : -1, request.countWork ? counts.numPasses : -1};
  };

  std::vector<EngineRunResult> results;
  for (const PackedRunRequest& request : requests) {
    EngineRunResult best = runOnce(request);
    for (int repetition = 1; repetition < request.numRepetitions; ++repetition) {
      EngineRunResult again = runOnce(request);
      if (again.checksum != best.checksum || again.objective != best.objective) best.checksum = 0;
      if (again.seconds < best.seconds) best.seconds = again.seconds;
    }
    results.push_back(best);
  }
  return results;
}

}  // namespace FACTORIZER_CONFIGURATION
