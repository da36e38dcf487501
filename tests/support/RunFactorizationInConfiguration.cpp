/**
 * @file RunFactorizationInConfiguration.cpp
 * @brief The comparison helper, compiled once per configuration.
 */
#include "tests/support/RunFactorizationInConfiguration.h"

#include <sstream>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "engine/RandomizationRoundRunner.h"
#include "engine/Zorvic.h"
#include "platform/BuildConfiguration.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/ScriptedStochastic.h"

// Runs the scripted rounds on one problem and copies the results into plain values that can be
// compared across configurations. The packed problem owns the matrices, the scripted source
// supplies the first rows, and the runner drives the engine over both. The macro names the
// namespace, so each compilation defines its own function.
inline namespace FACTORIZER_CONFIGURATION {

FactorizationOutcome RunFactorization(const FactorizationProblem& problem, int numThreads, bool literalEvaluation) {
#if defined(_OPENMP)
  omp_set_num_threads(numThreads);
#else
  (void)numThreads;
#endif
  PackedProblem packed(problem.data, problem.numCols, problem.numScaleValues, problem.numFactors);
  if (!problem.observed.empty()) packed.SetObservedCells(problem.observed);
  // One draw is scripted per round, and the script's length is also the round count passed to Run:
  // draws {2, 0} mean two rounds.
  ScriptedStochastic stochastic(packed.n, problem.firstRowDraws);
  Zorvic zorvic(&stochastic, problem.binaryUsage,
                literalEvaluation ? GreedyCoverCalculator::CandidateEvaluation::Literal
                                  : GreedyCoverCalculator::CandidateEvaluation::Fast);
  zorvic.SetBasisStart(problem.basisStart);
  std::ostringstream lines;
  RandomizationRoundRunner runner(&zorvic, &lines);
  FactorizationOutcome outcome;
  runner.Run(packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), packed.usageMatrixTransposed.get(),
             packed.basisMatrix.get(), &outcome.objective, static_cast<int>(problem.firstRowDraws.size()), &packed.infoM,
             &packed.infoN, packed.rowValueMasks.get(), packed.columnValueMasks.get());
  const DiscreteMatrix& usage = *packed.usageMatrixTransposed;
  const DiscreteMatrix& basis = *packed.basisMatrix;
  // The byte count divided by 8 gives the number of 64-bit words, so 48 bytes are 6 words. They
  // are copied because the matrices belong to packed, which ends with this call.
  outcome.usageTransposedEntries.assign(usage.entries, usage.entries + usage.numBytesUsedToRepresentAllEntries / 8);
  outcome.basisEntries.assign(basis.entries, basis.entries + basis.numBytesUsedToRepresentAllEntries / 8);
  outcome.roundLines = lines.str();
  outcome.numDrawsMade = stochastic.NumDrawsMade();
  return outcome;
}

}  // namespace FACTORIZER_CONFIGURATION
