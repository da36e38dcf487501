/**
 * @file RandomizationRoundRunner.cpp
 * @brief The round loop, its progress lines and the best-so-far rule.
 */
#include "engine/RandomizationRoundRunner.h"

#include <cstring>

#include "storage/DiscreteMatrix.h"
#include "engine/Zorvic.h"

inline namespace FACTORIZER_CONFIGURATION {

RandomizationRoundRunner::RandomizationRoundRunner(Zorvic* zorvic, std::ostream* output) : zorvic(zorvic), output(output) {}

RandomizationRoundRunner::~RandomizationRoundRunner() = default;

void RandomizationRoundRunner::Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
                                   DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix,
                                   double* objectiveMeasure, int numRandomizationRounds,
                                   const DiscreteVectorStorageInfo* storageInfoForDataMatrix,
                                   const DiscreteVectorStorageInfo* storageInfoForUsageMatrix,
                                   const DiscreteMatrix* rowValueMasks, const DiscreteMatrix* columnValueMasks) {
  DiscreteMatrix* usageMatrixTransposedCopy =
      new DiscreteMatrix(usageMatrixTransposed->numRows, usageMatrixTransposed->numCols, storageInfoForUsageMatrix);
  DiscreteMatrix* basisMatrixCopy = new DiscreteMatrix(basisMatrix->numRows, basisMatrix->numCols, storageInfoForDataMatrix);
  double objectiveMeasureCopy = 0.0;
  *objectiveMeasure = 1.7976931348623157e308;
  for (int i = 0; i < numRandomizationRounds; ++i) {
    zorvic->Run(dataMatrix, dataMatrixTransposed, usageMatrixTransposedCopy, basisMatrixCopy, &objectiveMeasureCopy,
                storageInfoForDataMatrix, storageInfoForUsageMatrix, rowValueMasks, columnValueMasks);
    *output << "Iteration " << i << ": " << objectiveMeasureCopy;
    if (*objectiveMeasure > objectiveMeasureCopy) {
      *output << " (best so far)";
      std::memcpy(usageMatrixTransposed->entries, usageMatrixTransposedCopy->entries,
                  usageMatrixTransposed->numBytesUsedToRepresentAllEntries);
      std::memcpy(basisMatrix->entries, basisMatrixCopy->entries, basisMatrix->numBytesUsedToRepresentAllEntries);
      *objectiveMeasure = objectiveMeasureCopy;
    }
    *output << std::endl;
  }
  delete usageMatrixTransposedCopy;
  delete basisMatrixCopy;
}

}  // namespace FACTORIZER_CONFIGURATION
