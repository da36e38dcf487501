/**
 * @file RunSearchInConfiguration.cpp
 * @brief The comparison helper of the search tests, compiled once per configuration.
 */
#include "tests/engine/thorough/RunSearchInConfiguration.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "engine/PackedFactorizationProblem.h"
#include "engine/RandomizationRoundRunner.h"
#include "engine/Zorvic.h"
#include "engine/thorough/FactorCountSweep.h"
#include "engine/thorough/ThoroughRoundRunner.h"
#include "run/RunControl.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"
#include "tests/support/ScriptedStochastic.h"

// Runs a search on a plain-integer problem and hands back plain integers, so that tests can
// compare results without touching the packed form. Each run packs its own copy of the data, masks
// the missing cells if there are any, scripts one first-row draw per round and then unpacks the
// pair found. Runs share no state, so any difference between two outcomes comes from the arguments
// or the configuration. The factor-count sweep differs in collecting its results step by step,
// through a callback, instead of after the run.
inline namespace FACTORIZER_CONFIGURATION {

namespace {

// The result only points into packed, which must outlive it. The pointers are taken at the call,
// so the observed cells are set before bundling.
PackedFactorizationProblem Bundle(const PackedProblem& packed, bool binaryUsage) {
  return PackedFactorizationProblem{packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &packed.infoM,
                                    &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get(),
                                    binaryUsage};
}

}  // namespace

SearchOutcome RunThoroughRounds(const SearchProblem& problem, int numThreads, int64_t* numSweepsHelped) {
  PackedProblem packed(problem.data, problem.numCols, problem.numScaleValues, problem.numFactors);
  if (!problem.observed.empty()) packed.SetObservedCells(problem.observed);
  const PackedFactorizationProblem bundle = Bundle(packed, problem.binaryUsage);
  ScriptedStochastic stochastic(packed.n, problem.firstRowDraws);
  std::ostringstream lines;
  ThoroughRoundRunner runner(&stochastic, &lines);
  runner.SetMinWorkForThreadsOfSweeps(0);
  runner.SetMinWordsForSkipping(0);
  runner.SetRoundsSideBySide(problem.roundsSideBySide);
  RunControl control;
  control.numRounds = static_cast<int32_t>(problem.firstRowDraws.size());
  control.numThreads = numThreads;
  std::atomic<bool> held{false};
  if (numSweepsHelped != nullptr) {
    control.onProgress = [&](const ProgressNotice& notice) {
      // The test order matters: a notice from another round returns before exchange and leaves the
      // flag unset, so the first notice of round 0 is the one that waits. Later notices of round 0
      // find the flag set and pass straight through.
      if (notice.round != 0 || held.exchange(true)) return;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // When no help comes, the wait ends at the deadline and the run continues; the caller then
      // sees the count itself rather than a hang.
      while (runner.GetNumSweepsHelped() == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
  }
  SearchOutcome outcome;
  runner.Run(bundle, packed.usageMatrixTransposed.get(), packed.basisMatrix.get(), &outcome.error, &control);
  outcome.usage = packed.Usage();
  outcome.basis = packed.Basis();
  outcome.roundLines = lines.str();
  for (const RoundRecord& record : control.rounds) outcome.roundErrors.push_back(record.error);
  if (numSweepsHelped != nullptr) *numSweepsHelped = runner.GetNumSweepsHelped();
  return outcome;
}

SearchOutcome RunFactorCountSweep(const SearchProblem& problem, int32_t firstK, int32_t lastK, int numThreads) {
  // The pairs are read from the steps, not from this object's own factor matrices, which the
  // bundle leaves out.
  PackedProblem packed(problem.data, problem.numCols, problem.numScaleValues, firstK);
  if (!problem.observed.empty()) packed.SetObservedCells(problem.observed);
  const PackedFactorizationProblem bundle = Bundle(packed, problem.binaryUsage);
  ScriptedStochastic stochastic(packed.n, problem.firstRowDraws);
  RunControl control;
  control.numRounds = static_cast<int32_t>(problem.firstRowDraws.size());
  control.numThreads = numThreads;
  SearchOutcome outcome;
  FactorCountSweep sweep(&stochastic);
  sweep.SetMinWorkForThreadsOfSweeps(0);
  sweep.SetMinWordsForSkipping(0);
  sweep.Run(bundle, firstK, lastK, &control, [&](const FactorCountSweep::Step& step) {
    // Each step overwrites the pair and its error, so the last step's remain, while the step
    // vectors grow. The row count n is passed explicitly because at k = 0 the transposed usage has
    // no rows from which to tell it.
    outcome.usage = Transpose(ReadMatrix(*step.usageTransposed, &packed.infoN), packed.n);
    outcome.basis = ReadMatrix(*step.basis, &packed.infoM);
    outcome.error = step.error;
    outcome.stepErrors.push_back(step.error);
    outcome.stepPlainErrors.push_back(PlainMaxMinError(problem.data, outcome.usage, outcome.basis, problem.observed));
    std::string line = FactorCountSweep::FormatStep(step);
    // Elapsed time differs between runs, so the line is cut at its last " seconds=" to keep it
    // comparable; a line without that text would stay whole, since substr accepts npos as a
    // length.
    outcome.stepLines.push_back(line.substr(0, line.rfind(" seconds=")));
    return true;
  });
  return outcome;
}

SearchOutcome RunDefaultRounds(const SearchProblem& problem) {
  PackedProblem packed(problem.data, problem.numCols, problem.numScaleValues, problem.numFactors);
  if (!problem.observed.empty()) packed.SetObservedCells(problem.observed);
  ScriptedStochastic stochastic(packed.n, problem.firstRowDraws);
  Zorvic zorvic(&stochastic, problem.binaryUsage);
  std::ostringstream lines;
  RandomizationRoundRunner runner(&zorvic, &lines);
  double objective = 0;
  runner.Run(packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), packed.usageMatrixTransposed.get(),
             packed.basisMatrix.get(), &objective, static_cast<int>(problem.firstRowDraws.size()), &packed.infoM,
             &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get());
  SearchOutcome outcome;
  outcome.usage = packed.Usage();
  outcome.basis = packed.Basis();
  // Recomputed from the unpacked pair over the observed cells instead of taken from the
  // floating-point objective, which gives an exact integer comparable with the thorough rounds'
  // error.
  outcome.error = PlainMaxMinError(problem.data, outcome.usage, outcome.basis, problem.observed);
  outcome.roundLines = lines.str();
  return outcome;
}

}  // namespace FACTORIZER_CONFIGURATION
