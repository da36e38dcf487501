/**
 * @file RandomizationRoundRunner.cpp
 * @brief The rounds, their output lines and the copy of the best factorization.
 */
#include "level/RandomizationRoundRunner.h"

#include <algorithm>
#include <chrono>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "run/RoundReporter.h"

#include "level/Zorvic.h"

namespace level {
// Calls the driver once per round on two scratch matrices and copies a round's pair to the caller
// when the reporter names it the best so far. The overload taking a count only wraps it in a
// RunControl and forwards to the other overload, which does the work. Each pass checks the stop
// flag and the deadline, gives the driver a fresh RoundControl and turns its outcome into a
// record. Later rounds reuse the scratch matrices, so a best pair has to be copied out before the
// next round starts.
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
  runControl->interrupted = false;
  // A negative count becomes zero rounds, so the loop is skipped and the caller's matrices and
  // objective stay as they were.
  const int32_t numRounds = std::max(runControl->numRounds, 0);
#if defined(_OPENMP)
  const int32_t numThreads = std::max(runControl->numThreads, 1);
#else
  const int32_t numThreads = 1;
#endif
  runControl->numThreadsUsed = zorvic->CountRegionThreads(numThreads, minWorkPerThreadOfRegions);
  RoundReporter reporter(runControl, output);
  IntegerMatrix tempUsageMatrix = IntegerMatrixLayout::Allocate(n, k);
  IntegerMatrix tempBasisMatrixTransposed = IntegerMatrixLayout::Allocate(m, k);
  for (int32_t i = 0; i < numRounds; ++i) {
    if (runControl->StopRequested()) {
      runControl->interrupted = true;
      break;
    }
    // A passed deadline ends the loop without setting interrupted, unlike the stop flag above. It
    // is not handed to the round, so a round that has started runs past it.
    if (Clock::now() >= runControl->deadline) break;
    const Clock::time_point start = Clock::now();
    RoundControl roundControl;
    roundControl.stopRequested = runControl->stopRequested;
    roundControl.numThreads = numThreads;
    roundControl.minWorkPerThread = minWorkPerThreadOfRegions;
    if (runControl->onProgress) {
      // The round index is captured by value and the callback lives in this pass's roundControl,
      // so each notice carries the number of its own round.
      roundControl.onIteration = [runControl, i](int32_t iteration, int64_t bestError) {
        runControl->onProgress(ProgressNotice{i, iteration, bestError});
      };
    }
    double tempObjectiveMeasure = 0.0;
    zorvic->Run(tempUsageMatrix, tempBasisMatrixTransposed, &tempObjectiveMeasure, &roundControl);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (reporter.Report(RoundReporter::MakeRecord(i, roundControl, tempObjectiveMeasure, seconds))) {
      IntegerMatrixLayout::Copy(tempUsageMatrix, usageMatrix, n, k);
      IntegerMatrixLayout::Copy(tempBasisMatrixTransposed, basisMatrixTransposed, m, k);
      *objectiveMeasure = tempObjectiveMeasure;
    }
    // Tested after the report, because a stopped round may still hold an accepted pair that has to
    // be recorded and copied first.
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
