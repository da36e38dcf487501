/**
 * @file ThoroughRoundRunner.cpp
 * @brief Round loop of the thorough mode with RunControl's limits and records.
 */
#include "engine/ThoroughRoundRunner.h"

#include <cstring>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "engine/ThoroughSearch.h"
#include "engine/Zorvic.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

// Repeats rounds of an alternating factorization followed by a thorough search, and keeps the best
// pair in the caller's matrices. Each round works in scratch matrices that the search improves in
// place, so a worse round leaves the caller's pair alone. The control object supplies the limits
// and collects one record per round.
inline namespace FACTORIZER_CONFIGURATION {

ThoroughRoundRunner::ThoroughRoundRunner(Zorvic* zorvic, std::ostream* output) : zorvic(zorvic), output(output) {}

ThoroughRoundRunner::~ThoroughRoundRunner() = default;

// Zero or a negative count leaves the OpenMP setting alone. A positive one reaches Zorvic::Run
// through omp_get_max_threads, so it has to be set before the first round.
void ThoroughRoundRunner::ApplyThreadCount(int32_t numThreads) {
#if defined(_OPENMP)
  if (numThreads > 0) omp_set_num_threads(numThreads);
#else
  (void)numThreads;
#endif
}

double ThoroughRoundRunner::Run(const PackedFactorizationProblem& problem, DiscreteMatrix* usageTransposed,
                                DiscreteMatrix* basis, int64_t* error, RunControl* control) {
  using Clock = RunControl::Clock;
  ApplyThreadCount(control->numThreads);
  const int32_t numScaleSteps = problem.infoM->numDiscreteValues - 1;
  DiscreteMatrix roundUsage(usageTransposed->numRows, usageTransposed->numCols, problem.infoN);
  DiscreteMatrix roundBasis(basis->numRows, basis->numCols, problem.infoM);
  ThoroughSearch search(&problem);
  const auto stop = [control] { return control->StopRequested() || Clock::now() >= control->deadline; };

  // The largest finite double, so the first round's finite objective is strictly smaller and its
  // pair is stored.
  double bestObjective = 1.7976931348623157e308;
  *error = -1;
  control->rounds.clear();
  control->interrupted = false;
  for (int32_t round = 0; round < control->numRounds; ++round) {
    if (control->StopRequested()) {
      control->interrupted = true;
      break;
    }
    // Running out of time ends the loop without setting interrupted, which is reserved for stop
    // requests.
    if (Clock::now() >= control->deadline) break;
    const Clock::time_point start = Clock::now();
    double startObjective = 0.0;
    zorvic->Run(problem.dataMatrix, problem.dataMatrixTransposed, &roundUsage, &roundBasis, &startObjective,
                problem.infoM, problem.infoN, problem.rowValueMasks, problem.columnValueMasks);
    ThoroughSearch::Statistics statistics;
    const int64_t roundError = search.Improve(&roundUsage, &roundBasis, stop, &statistics);
    // With 5 discrete values there are 4 scale steps, so an error of 120 gives an objective of 30.
    const double objective = static_cast<double>(roundError) / static_cast<double>(numScaleSteps);

    RoundRecord record;
    record.round = round;
    record.hasPair = true;
    // Tests the stop request alone: a search cut short by the deadline still counts as finished.
    record.finished = !control->StopRequested();
    record.error = roundError;
    record.objective = objective;
    record.numIterations = statistics.numKept;
    record.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    control->rounds.push_back(record);
    if (control->onProgress) control->onProgress(ProgressNotice{round, statistics.numKept, roundError});

    *output << "Iteration " << round << ": " << objective;
    if (bestObjective > objective) {
      *output << " (best so far)";
      // Both copies take their byte count from the destination, so the scratch matrices must have
      // the same layout as the caller's.
      std::memcpy(usageTransposed->entries, roundUsage.entries, usageTransposed->numBytesUsedToRepresentAllEntries);
      std::memcpy(basis->entries, roundBasis.entries, basis->numBytesUsedToRepresentAllEntries);
      bestObjective = objective;
      *error = roundError;
    }
    *output << std::endl;
    // Checked after the comparison above, so the pair of a round that was cut short can still
    // become the result.
    if (!record.finished) {
      control->interrupted = true;
      break;
    }
    // No later round can be strictly better than an exact fit.
    if (*error == 0) break;
  }
  return bestObjective;
}

}  // namespace FACTORIZER_CONFIGURATION
