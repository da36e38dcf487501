/**
 * @file SearchModeRun.cpp
 * @brief Thorough rounds, sweep steps and the per-step result files.
 */
#include "app/SearchModeRun.h"

#include "app/DiscreteMatrixValueSource.h"
#include "app/HeldOutCells.h"
#include "engine/thorough/FactorCountSweep.h"
#include "engine/thorough/ThoroughRoundRunner.h"
#include "output/ResultFileWriter.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

inline namespace FACTORIZER_CONFIGURATION {

SearchModeRun::SearchModeRun(std::ostream* output) : output(output) {}

SearchModeRun::~SearchModeRun() = default;

bool SearchModeRun::PrepareSweepFiles(const SearchModeOptions& options, const std::string& usageFile,
                                      const std::string& basisFile, std::string* message) {
  usageWriters.clear();
  basisWriters.clear();
  const auto prepare = [&](const std::string& name, std::vector<std::unique_ptr<ResultFileWriter>>* writers) {
    if (name.empty()) return true;
    for (int32_t k = options.sweepFirst; k <= options.sweepLast; ++k) {
      const std::string stepName = SearchModeOptions::SweepResultFileName(name, k);
      writers->push_back(std::make_unique<ResultFileWriter>(stepName.c_str()));
      if (!writers->back()->Prepare()) {
        *message = writers->back()->GetErrorMessage();
        usageWriters.clear();  // removes the temporary files made so far
        basisWriters.clear();
        return false;
      }
    }
    return true;
  };
  return prepare(usageFile, &usageWriters) && prepare(basisFile, &basisWriters);
}

double SearchModeRun::RunThoroughRounds(const PackedFactorizationProblem& problem, Stochastic* stochastic,
                                        DiscreteMatrix* usageTransposed, DiscreteMatrix* basis, RunControl* control) {
  ThoroughRoundRunner runner(stochastic, output);
  int64_t error = 0;
  return runner.Run(problem, usageTransposed, basis, &error, control);
}

bool SearchModeRun::RunSweep(const PackedFactorizationProblem& problem, Stochastic* stochastic,
                             const SearchModeOptions& options, RunControl* control, std::string* message,
                             const HeldOutCells* heldOutCells) {
  FactorCountSweep sweep(stochastic);
  const int32_t n = problem.infoN->vectorDimension;
  const int32_t m = problem.infoM->vectorDimension;
  const int32_t s = problem.infoM->numDiscreteValues;
  bool written = true;
  sweep.Run(problem, options.sweepFirst, options.sweepLast, control, [&](const FactorCountSweep::Step& step) {
    *output << FactorCountSweep::FormatStep(step) << std::endl;
    if (heldOutCells != nullptr) {
      *output << "k=" << step.numFactors << " "
              << heldOutCells->Score(*step.usageTransposed, *step.basis, problem.infoN, problem.infoM).Describe()
              << std::endl;
    }
    const size_t index = static_cast<size_t>(step.numFactors - options.sweepFirst);
    if (index < usageWriters.size()) {
      DiscreteMatrixValueSource usageValues(step.usageTransposed, problem.infoN, DiscreteMatrixValueSource::Lines::kColumns);
      if (!usageWriters[index]->Write(n, step.numFactors, s, &usageValues)) {
        *message = usageWriters[index]->GetErrorMessage();
        written = false;
      }
    }
    if (written && index < basisWriters.size()) {
      DiscreteMatrixValueSource basisValues(step.basis, problem.infoM, DiscreteMatrixValueSource::Lines::kColumns);
      if (!basisWriters[index]->Write(m, step.numFactors, s, &basisValues)) {
        *message = basisWriters[index]->GetErrorMessage();
        written = false;
      }
    }
    return written;
  });
  return written;
}

}  // namespace FACTORIZER_CONFIGURATION
