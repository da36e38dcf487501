/**
 * @file SearchModeRun.cpp
 * @brief Thorough rounds, sweep steps and the per-step result files.
 */
#include "app/SearchModeRun.h"

#include <utility>

#include "app/DiscreteMatrixValueSource.h"
#include "app/HeldOutCells.h"
#include "engine/thorough/FactorCountSweep.h"
#include "engine/thorough/ThoroughRoundRunner.h"
#include "output/ResultDestination.h"
#include "output/ResultFileTransaction.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

// Carries out the two long search modes on matrices its caller has already loaded, either thorough
// rounds at one factor count or a sweep that writes a result pair for each count.
// PrepareSweepFiles must run before RunSweep, because it stores the classified destinations and
// the data file name that each step's writing reads back. It also tries out the names before any
// search time is spent. During the sweep, control returns here through a callback after each step,
// which writes the files first and then prints and reports the step, so a step is announced only
// once its files are written.
inline namespace FACTORIZER_CONFIGURATION {

// The stream pointer is kept and written to by later rounds and steps, so the stream must stay
// alive as long as this object is used.
SearchModeRun::SearchModeRun(std::ostream* output) : output(output) {}

SearchModeRun::~SearchModeRun() = default;

// PrepareSweepFiles and RunSweep both get their names here, so the names checked beforehand are
// the ones written later.
std::string SearchModeRun::StepFileName(const StepDestination& destination, int32_t numFactors) {
  return destination.keepsName ? destination.name : SearchModeOptions::SweepResultFileName(destination.name, numFactors);
}

// Returns kReady, or the first other status that a Prepare call gives. The destinations and data
// file name are stored before the checks, so they change even when a name is refused.
int SearchModeRun::PrepareSweepFiles(const SearchModeOptions& options, const std::string& usageFile,
                                     const std::string& basisFile, const std::string& dataFile,
                                     const std::string& reportFile, std::string* message) {
  // A name is kept for every step if it is "-" or resolves to something other than a file to be
  // replaced. An empty name skips the resolving and is passed over by the loops below.
  const auto classify = [](const std::string& name) {
    StepDestination destination{name, name == "-"};
    ResultDestination resolved;
    int ignored = 0;
    if (!name.empty() && !destination.keepsName && ResultDestination::Resolve(name, &resolved, &ignored)) {
      destination.keepsName = resolved.kind != ResultDestination::Kind::kReplace;
    }
    return destination;
  };
  usageDestination = classify(usageFile);
  basisDestination = classify(basisFile);
  this->dataFile = dataFile;
  const std::pair<const char*, const StepDestination*> destinations[] = {{"-D", &usageDestination}, {"-b", &basisDestination}};

  // The refusals see every step's names at once: the first step's as result files (also probed),
  // the later ones and the report as checked names, which hold no descriptor. A name every step
  // writes in place is checked once, with the first step's.
  ResultFileTransaction allSteps;
  // With a sweep of 2:4 and a replaceable -D file, the name for k=2 is added in full and those for
  // 3 and 4 as checked names. A kept name is added at k=2 only.
  for (int32_t k = options.sweepFirst; k <= options.sweepLast; ++k) {
    for (const auto& [option, destination] : destinations) {
      if (destination->name.empty()) continue;
      if (k == options.sweepFirst) {
        allSteps.Add(option, StepFileName(*destination, k).c_str());
      } else if (!destination->keepsName) {
        allSteps.AddChecked(option, StepFileName(*destination, k).c_str());
      }
    }
  }
  if (!reportFile.empty()) allSteps.AddChecked("--report", reportFile.c_str());
  if (!options.sweepTableFile.empty()) allSteps.AddChecked("--sweep-table", options.sweepTableFile.c_str());
  if (const int status = allSteps.Prepare(dataFile.c_str(), message); status != ResultFileTransaction::kReady) return status;
  // Then each later step's destinations are probed, one step at a time.
  for (int32_t k = options.sweepFirst + 1; k <= options.sweepLast; ++k) {
    // Declared inside the loop so that each transaction covers a single step and ends before the
    // next one begins.
    ResultFileTransaction step;
    for (const auto& [option, destination] : destinations) {
      if (!destination->name.empty()) step.Add(option, StepFileName(*destination, k).c_str());
    }
    if (const int status = step.Prepare(dataFile.c_str(), message); status != ResultFileTransaction::kReady) return status;
  }
  return ResultFileTransaction::kReady;
}

// The best pair goes into the two matrices given and the runner's result is returned. The integer
// error is needed only for the call and is dropped.
double SearchModeRun::RunThoroughRounds(const PackedFactorizationProblem& problem, Stochastic* stochastic,
                                        DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, RunControl* control) {
  ThoroughRoundRunner runner(stochastic, output);
  int64_t error = 0;
  return runner.Run(problem, usageTransposed, basis, &error, control);
}

// Returns false only when a step's files could not be prepared or written. A sweep cut short by a
// stop request still returns true, with the files of earlier steps left in place.
bool SearchModeRun::RunSweep(const PackedFactorizationProblem& problem, Stochastic* stochastic,
                             const SearchModeOptions& options, RunControl* control,
                             const std::function<void(const SweepStepResult&)>& onStepWritten, std::string* message,
                             const HeldOutCells* heldOutCells, int64_t numObservedCells) {
  FactorCountSweep sweep(stochastic);
  const int32_t n = problem.infoN->vectorDimension;
  const int32_t m = problem.infoM->vectorDimension;
  const int32_t s = problem.infoM->numDiscreteValues;
  bool written = true;
  sweep.Run(problem, options.sweepFirst, options.sweepLast, control, [&](const FactorCountSweep::Step& step) {
    if (!step.finished) return false;  // cut short by a stop request: neither written nor shown
    const int32_t k = step.numFactors;
    ResultFileTransaction files;
    // An index of -1 marks an output that was not asked for, so its contents are not set below.
    const int usageIndex = usageDestination.name.empty() ? -1 : files.Add("-D", StepFileName(usageDestination, k).c_str());
    const int basisIndex = basisDestination.name.empty() ? -1 : files.Add("-b", StepFileName(basisDestination, k).c_str());
    // Both factor matrices are stored with one row per factor, so reading them by columns gives
    // one line per data row or column: with n=100 and k=3, the usage has 100 lines of 3 values.
    // They are built even without files because the callback below receives them.
    DiscreteMatrixValueSource usageValues(step.usageTransposed, problem.infoN, DiscreteMatrixValueSource::Lines::kColumns);
    DiscreteMatrixValueSource basisValues(step.basis, problem.infoM, DiscreteMatrixValueSource::Lines::kColumns);
    if (usageIndex >= 0) files.SetContents(usageIndex, {n, k, s, &usageValues});
    if (basisIndex >= 0) files.SetContents(basisIndex, {m, k, s, &basisValues});
    // Usage and basis share one transaction, and WriteAll runs only if Prepare reported ready.
    // With neither file named, the step skips both and is still printed.
    if (files.Size() > 0 && (files.Prepare(dataFile.c_str(), message) != ResultFileTransaction::kReady || !files.WriteAll(message))) {
      written = false;
      return false;
    }
    *output << FactorCountSweep::FormatStep(step);
    // A negative count means that the error covers every cell, so nothing is added to the line.
    if (numObservedCells >= 0) *output << " (observed cells: " << numObservedCells << ")";
    *output << std::endl;
    std::optional<HeldOutScore> heldOut;
    if (heldOutCells != nullptr) {
      heldOut = heldOutCells->Score(*step.usageTransposed, *step.basis, problem.infoN, problem.infoM);
      *output << "k=" << step.numFactors << " " << heldOut->Describe() << std::endl;
    }
    if (onStepWritten) {
      // The two value sources are locals of this step, so the receiver must not keep their
      // pointers after it returns. An output that was not requested is passed as an empty file
      // name.
      onStepWritten({k, step.error, step.objective, step.explainedFraction, step.seconds, &usageValues, &basisValues,
                     usageDestination.name.empty() ? "" : StepFileName(usageDestination, k),
                     basisDestination.name.empty() ? "" : StepFileName(basisDestination, k), heldOut});
    }
    return true;
  });
  return written;
}

}  // namespace FACTORIZER_CONFIGURATION
