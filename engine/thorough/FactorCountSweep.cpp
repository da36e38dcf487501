/**
 * @file FactorCountSweep.cpp
 * @brief The step loop of the factor-count sweep and its summary line.
 */
#include "engine/thorough/FactorCountSweep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "engine/thorough/ThoroughRoundRunner.h"
#include "engine/thorough/SearchExchange.h"
#include "engine/thorough/ThoroughSearch.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

FactorCountSweep::FactorCountSweep(Stochastic* stochastic) : stochastic(stochastic) {}

FactorCountSweep::~FactorCountSweep() = default;

std::string FactorCountSweep::FormatStep(const Step& step) {
  std::ostringstream objective;
  objective << step.objective;
  char line[160];
  std::snprintf(line, sizeof line, "k=%d objective=%s explained=%.6f seconds=%.3f", step.numFactors,
                objective.str().c_str(), step.explainedFraction, step.seconds);
  return line;
}

int32_t FactorCountSweep::Run(const PackedFactorizationProblem& problem, int32_t firstK, int32_t lastK,
                              RunControl* control, const std::function<bool(const Step&)>& onStep) {
  using Clock = RunControl::Clock;
  const DiscreteVectorStorageInfo* infoM = problem.infoM;
  const DiscreteVectorStorageInfo* infoN = problem.infoN;
  const int32_t numScaleSteps = infoM->numDiscreteValues - 1;
  const DiscreteMatrix* data = problem.dataMatrix;
  int64_t errorWithoutFactors = 0;  // the sum of the data values: popcount of the packed rows
  for (int64_t w = 0; w < data->numBytesUsedToRepresentAllEntries / 8; ++w) errorWithoutFactors += __builtin_popcountll(data->entries[w]);
  SearchExchange* exchange = problem.exchange;
  if (exchange != nullptr) exchange->SumOverProcesses(&errorWithoutFactors, 1);
  // A step's search stops at its next safe point on a stop request or past the deadline; `cut`
  // tells that it did.
  bool cut = false;
  const auto stop = [control, exchange, &cut] {
    bool requested = control->StopRequested() || Clock::now() >= control->deadline;
    if (exchange != nullptr) requested = exchange->PollStop(requested);
    if (requested) cut = true;
    return cut;
  };

  const auto report = [&](int32_t k, int64_t error, Clock::time_point start, const DiscreteMatrix* usage,
                          const DiscreteMatrix* basis) {
    Step step;
    step.numFactors = k;
    step.error = error;
    step.objective = static_cast<double>(error) / static_cast<double>(numScaleSteps);
    step.explainedFraction =
        errorWithoutFactors == 0 ? 1.0 : 1.0 - static_cast<double>(error) / static_cast<double>(errorWithoutFactors);
    step.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    step.finished = !cut;
    step.usageTransposed = usage;
    step.basis = basis;
    const bool goOn = onStep ? onStep(step) : true;
    return exchange != nullptr ? exchange->AgreeOnStep(goOn) : goOn;
  };

  int32_t numSteps = 0;
  control->numStepsCompleted = 0;
  control->cutStep = -1;
  // After the last step: a cut step, or steps never started, leave the sweep incomplete.
  const auto finish = [&](int32_t lastKReported) {
    const bool complete = !cut && lastKReported == lastK;
    control->interrupted = !complete && control->StopRequested();
    control->timeLimitReached = !complete && !control->interrupted;
  };
  const Clock::time_point firstStart = Clock::now();
  auto usage = std::make_unique<DiscreteMatrix>(firstK, infoN->vectorDimension, infoN);
  auto basis = std::make_unique<DiscreteMatrix>(firstK, infoM->vectorDimension, infoM);
  ThoroughRoundRunner runner(stochastic, nullptr);  // the first step's round lines are not shown
  runner.SetMinWorkForThreadsOfSweeps(minWorkForThreadsOfSweeps);
  runner.SetMinWordsForSkipping(minWordsForSkipping);
  int64_t error = -1;
  // The first step's notices name its k; the caller's callback is restored after it.
  const std::function<void(const ProgressNotice&)> onProgress = control->onProgress;
  if (onProgress) {
    control->onProgress = [&onProgress, firstK](const ProgressNotice& notice) {
      ProgressNotice ofStep = notice;
      ofStep.numFactors = firstK;
      onProgress(ofStep);
    };
  }
  runner.Run(problem, usage.get(), basis.get(), &error, control);
  control->onProgress = onProgress;
  if (error < 0) {  // no round has a pair: stopped or past the deadline before the first
    cut = true;
    finish(firstK - 1);
    return 0;
  }
  ++numSteps;
  if (control->interrupted || control->timeLimitReached) {
    cut = true;
    control->cutStep = firstK;
  } else {
    control->numStepsCompleted = 1;
  }
  if (!report(firstK, error, firstStart, usage.get(), basis.get()) || cut) {
    finish(firstK);
    return numSteps;
  }

  ThoroughSearch search(&problem, LocalSearch::Threading{std::max(control->numThreads, 1), minWorkForThreadsOfSweeps,
                                                         minWordsForSkipping});
  int32_t lastKReported = firstK;
  for (int32_t k = firstK + 1; k <= lastK; ++k) {
    if (stop()) break;
    const Clock::time_point start = Clock::now();
    // Rows are consecutive, so the k-1 old factors are the first words of the new matrices and
    // the new factor's rows stay zero.
    auto grownUsage = std::make_unique<DiscreteMatrix>(k, infoN->vectorDimension, infoN);
    auto grownBasis = std::make_unique<DiscreteMatrix>(k, infoM->vectorDimension, infoM);
    std::memcpy(grownUsage->entries, usage->entries, usage->numBytesUsedToRepresentAllEntries);
    std::memcpy(grownBasis->entries, basis->entries, basis->numBytesUsedToRepresentAllEntries);
    usage = std::move(grownUsage);
    basis = std::move(grownBasis);
    if (onProgress) {
      search.SetAttemptCallback([&onProgress, k, attempt = 0](int64_t attemptError) mutable {
        onProgress(ProgressNotice{-1, attempt++, attemptError, ProgressNotice::Stage::kSearchAttempt, k});
      });
    }
    error = search.AddFactor(usage.get(), basis.get(), stop, nullptr);
    ++numSteps;
    lastKReported = k;
    if (cut) {
      control->cutStep = k;
    } else {
      ++control->numStepsCompleted;
    }
    if (!report(k, error, start, usage.get(), basis.get()) || cut) break;
  }
  finish(lastKReported);
  return numSteps;
}

}  // namespace FACTORIZER_CONFIGURATION
