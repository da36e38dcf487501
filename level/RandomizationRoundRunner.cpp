/**
 * @file RandomizationRoundRunner.cpp
 * @brief The rounds, their output lines and the copy of the best factorization.
 */
#include "level/RandomizationRoundRunner.h"

#include <limits>

#include "level/Zorvic.h"

namespace level {
inline namespace FACTORIZER_CONFIGURATION {

RandomizationRoundRunner::RandomizationRoundRunner(Zorvic* zorvic, int32_t n, int32_t m, int32_t k, std::ostream* output)
    : zorvic(zorvic), n(n), m(m), k(k), output(output) {}

RandomizationRoundRunner::~RandomizationRoundRunner() = default;

void RandomizationRoundRunner::Run(IntegerMatrix usageMatrix, IntegerMatrix basisMatrixTransposed, double* objectiveMeasure,
                                   int32_t numRandomizationRounds) {
  double bestMeasure = std::numeric_limits<double>::max();
  IntegerMatrix tempUsageMatrix = IntegerMatrixLayout::Allocate(n, k);
  IntegerMatrix tempBasisMatrixTransposed = IntegerMatrixLayout::Allocate(m, k);
  for (int32_t i = 0; i < numRandomizationRounds; ++i) {
    double tempObjectiveMeasure = 0.0;
    zorvic->Run(tempUsageMatrix, tempBasisMatrixTransposed, &tempObjectiveMeasure);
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
  IntegerMatrixLayout::Free(tempBasisMatrixTransposed, m);
  IntegerMatrixLayout::Free(tempUsageMatrix, n);
}

}  // namespace FACTORIZER_CONFIGURATION
}  // namespace level
