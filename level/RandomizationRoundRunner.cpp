/**
 * @file RandomizationRoundRunner.cpp
 * @brief The rounds, their output lines and the copy of the best factorization.
 */
#include "level/RandomizationRoundRunner.h"

#include <algorithm>
#include <chrono>
#include <limits>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "platform/ThreadCountChooser.h"

#include "level/Zorvic.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

RandomizationRoundRunner::RandomizationRoundRunner(Zorvic* zorvic, int32_t n, int32_t m, int32_t k, std::ostream* output)
    : zorvic(zorvic), n(n), m(m), k(k), output(output), minWorkPerThreadOfRegions(Zorvic::kMinWorkPerThread) {}

RandomizationRoundRunner::~RandomizationRoundRunner() = default;

void RandomizationRoundRunner::Run(IntegerMatrix usageMatrix, IntegerMatrix basisMatrixTransposed, double* objectiveMeasure,
                                   int32_t numRandomizationRounds) {
  RunControl runControl;
  runControl.numRounds = numRandomizationRounds;
#if defined(_OPENMP)
  runControl.numThreads = omp_get_max_threads();
#endif
  Run(usageMatrix, basisMatrixTransposed, objectiveMeasure, &runControl);
}

void RandomizationRoundRunner::Run(IntegerMatrix usageMatrix, IntegerMatrix basisMatrixTransposed, double* objectiveMeasure,
                                   RunControl* runControl) {
  using Clock = RunControl::Clock;
  runControl->rounds.clear();
  runControl->interrupted = false;
  const int32_t numRounds = std::max(runControl->numRounds, 0);
#if defined(_OPENMP)
  const int32_t numThreads = ThreadCountChooser::Choose(runControl->numThreads);
#else
  const int32_t numThreads = 1;
#endif
  runControl->numThreadsUsed = zorvic->CountRegionThreads(numThreads, minWorkPerThreadOfRegions);
  double bestMeasure = std::numeric_limits<double>::max();
  IntegerMatrix tempUsageMatrix = IntegerMatrixLayout::Allocate(n, k);
  IntegerMatrix tempBasisMatrixTransposed = IntegerMatrixLayout::Allocate(m, k);
  for (int32_t i = 0; i < numRounds; ++i) {
    if (runControl->StopRequested()) {
      runControl->interrupted = true;
      break;
    }
    if (Clock::now() >= runControl->deadline) break;
    const Clock::time_point start = Clock::now();
    Zorvic::RoundControl roundControl;
    roundControl.stopRequested = runControl->stopRequested;
    roundControl.numThreads = numThreads;
    roundControl.minWorkPerThread = minWorkPerThreadOfRegions;
    if (runControl->onProgress) {
      roundControl.onIteration = [runControl, i](int32_t iteration, int32_t bestError) {
        runControl->onProgress(ProgressNotice{i, iteration, bestError});
      };
    }
    double tempObjectiveMeasure = 0.0;
    zorvic->Run(tempUsageMatrix, tempBasisMatrixTransposed, &tempObjectiveMeasure, &roundControl);
    RoundRecord record;
    record.round = i;
    record.hasPair = roundControl.hasPair;
    record.finished = roundControl.finished;
    record.error = roundControl.hasPair ? roundControl.error : 0;
    record.objective = roundControl.hasPair ? tempObjectiveMeasure : 0.0;
    record.numIterations = roundControl.numIterations;
    record.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    runControl->rounds.push_back(record);
    if (roundControl.hasPair) {
      *output << "Iteration " << i << ": " << tempObjectiveMeasure;
      if (tempObjectiveMeasure < bestMeasure) {
        *output << " (best so far)";
        IntegerMatrixLayout::Copy(tempUsageMatrix, usageMatrix, n, k);
        IntegerMatrixLayout::Copy(tempBasisMatrixTransposed, basisMatrixTransposed, m, k);
        *objectiveMeasure = tempObjectiveMeasure;
        bestMeasure = tempObjectiveMeasure;
      }
      *output << std::endl;
    }
    if (!roundControl.finished) {
      runControl->interrupted = true;
      break;
    }
  }
  IntegerMatrixLayout::Free(tempBasisMatrixTransposed, m);
  IntegerMatrixLayout::Free(tempUsageMatrix, n);
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
