/**
 * @file PackedEngineRun.cpp
 * @brief Timed Zorvic::Run of the packed engine in this file's build configuration.
 *
 * The packed objects are built once by tests/support's PackedProblem, as the front end builds
 * them; every run gets fresh zero factor matrices, and its random source always returns the
 * problem's first row, so every run starts from the same basis. The benchmark links the counted
 * engine build, whose greedy cover counts calls and passes while counting is on (a relaxed load
 * per call while it is off, the only difference from the programs' build).
 */
#include <chrono>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "bench/EngineRuns.h"
#include "engine/GreedyCoverCalculator.h"
#include "engine/Zorvic.h"
#include "platform/BuildConfiguration.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/FixedDrawStochastic.h"
#include "tests/support/PackedProblem.h"

inline namespace FACTORIZER_CONFIGURATION {

std::vector<EngineRunResult> RunPackedEngine(const EngineProblem& problem, const std::vector<PackedRunRequest>& requests) {
  const int32_t n = problem.n, m = problem.m, k = problem.k;
  const PackedProblem packed(problem.data, n, m, problem.s, k);
  const DiscreteVectorStorageInfo* infoM = &packed.infoM;
  const DiscreteVectorStorageInfo* infoN = &packed.infoN;

  auto runOnce = [&](const PackedRunRequest& request) {
#if defined(_OPENMP)
    omp_set_num_threads(request.numThreads);
#endif
    DiscreteMatrix usageMatrixTransposed(k, n, infoN);
    DiscreteMatrix basisMatrix(k, m, infoM);
    FixedDrawStochastic stochastic(n, problem.firstRow);
    Zorvic zorvic(&stochastic, false,
                  request.literal ? GreedyCoverCalculator::CandidateEvaluation::Literal
                                  : GreedyCoverCalculator::CandidateEvaluation::Fast);
    GreedyCoverCalculator::SetWorkCounting(request.countWork);
    GreedyCoverCalculator::TakeWorkCounts();
    double objective = 0;
    auto start = std::chrono::steady_clock::now();
    zorvic.Run(packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &usageMatrixTransposed, &basisMatrix, &objective,
               infoM, infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get());
    auto stop = std::chrono::steady_clock::now();
    GreedyCoverCalculator::WorkCounts counts = GreedyCoverCalculator::TakeWorkCounts();
    GreedyCoverCalculator::SetWorkCounting(false);

    uint64_t checksum = kChecksumStart;
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t l = 0; l < k; ++l) checksum = ChecksumValues(checksum, usageMatrixTransposed.GetValue(l, i, infoN));
    }
    for (int32_t l = 0; l < k; ++l) {
      for (int32_t j = 0; j < m; ++j) checksum = ChecksumValues(checksum, basisMatrix.GetValue(l, j, infoM));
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
