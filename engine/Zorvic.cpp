/**
 * @file Zorvic.cpp
 * @brief Alternating optimization loop with its two passes, serial or OpenMP-parallel.
 */
#include "engine/Zorvic.h"

#include <cstring>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "engine/GreedyCoverCalculator.h"
#include "engine/ZorvicInitializer.h"

inline namespace FACTORIZER_CONFIGURATION {

Zorvic::Zorvic(Stochastic* stochastic, bool enforceBinaryUsageMatrix)
    : stochastic(stochastic), enforceBinaryUsageMatrix(enforceBinaryUsageMatrix) {}

Zorvic::~Zorvic() = default;

int32_t Zorvic::OptimizeAllColumns(const GreedyCoverCalculator* greedyCoverCalculator, const DiscreteMatrix* dataVectors,
                                   DiscreteMatrix* matrixBeingOptimized, const DiscreteMatrix* otherFactorMatrix,
                                   const DiscreteMatrix* valueMasks, const DiscreteVectorStorageInfo* dataLengthInfo,
                                   const DiscreteVectorStorageInfo* optimizedRowInfo, bool binaryOnly) {
  const int32_t numIndices = dataVectors->numRows;
  int32_t error = 0;
#if defined(_OPENMP)
#pragma omp parallel
  {
    const int32_t numThreads = omp_get_num_threads();
    const int32_t thread = omp_get_thread_num();
    const int32_t q = numIndices / numThreads;
    const int32_t r = numIndices % numThreads;
    const int32_t firstIndex = thread < r ? thread * (q + 1) : thread * q + r;
    const int32_t numIndicesOfThread = thread < r ? q + 1 : q;
    int32_t errorOfBlock = 0;
    for (int32_t index = firstIndex; index < firstIndex + numIndicesOfThread; ++index) {
      errorOfBlock += greedyCoverCalculator->CalculateGreedyCover(dataVectors->GetPointerToRow(index, dataLengthInfo),
                                                                  matrixBeingOptimized, otherFactorMatrix, index, valueMasks,
                                                                  dataLengthInfo, optimizedRowInfo, binaryOnly);
    }
#pragma omp atomic
    error += errorOfBlock;
  }
#else
  for (int32_t index = 0; index < numIndices; ++index) {
    error += greedyCoverCalculator->CalculateGreedyCover(dataVectors->GetPointerToRow(index, dataLengthInfo),
                                                         matrixBeingOptimized, otherFactorMatrix, index, valueMasks,
                                                         dataLengthInfo, optimizedRowInfo, binaryOnly);
  }
#endif
  return error;
}

void Zorvic::Run(const DiscreteMatrix* dataMatrix, const DiscreteMatrix* dataMatrixTransposed,
                 DiscreteMatrix* usageMatrixTransposed, DiscreteMatrix* basisMatrix, double* objectiveMeasure,
                 const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthM,
                 const DiscreteVectorStorageInfo* storageInfoForVectorsOfLengthN, const DiscreteMatrix* rowValueMasks,
                 const DiscreteMatrix* columnValueMasks) {
  ZorvicInitializer* zorvicInitializer = new ZorvicInitializer(stochastic);
  zorvicInitializer->Initialize(dataMatrix, basisMatrix, storageInfoForVectorsOfLengthM);
  GreedyCoverCalculator* greedyCoverCalculator = new GreedyCoverCalculator();
  DiscreteMatrix* usageMatrixTransposedCopy =
      new DiscreteMatrix(usageMatrixTransposed->numRows, usageMatrixTransposed->numCols, storageInfoForVectorsOfLengthN);
  DiscreteMatrix* basisMatrixCopy = new DiscreteMatrix(basisMatrix->numRows, basisMatrix->numCols, storageInfoForVectorsOfLengthM);

  int32_t errorBest = 2147483647;
  int32_t delta = -1;
  while (delta < 0) {
    std::memcpy(usageMatrixTransposedCopy->entries, usageMatrixTransposed->entries,
                usageMatrixTransposed->numBytesUsedToRepresentAllEntries);
    std::memcpy(basisMatrixCopy->entries, basisMatrix->entries, basisMatrix->numBytesUsedToRepresentAllEntries);
    delta = 0;
    // Usage pass: the per-row errors belong to (new U, old B) and are not used.
    OptimizeAllColumns(greedyCoverCalculator, dataMatrix, usageMatrixTransposedCopy, basisMatrixCopy, rowValueMasks,
                       storageInfoForVectorsOfLengthM, storageInfoForVectorsOfLengthN, enforceBinaryUsageMatrix);
    // Basis pass: column j of B only affects column j of the reconstruction, so the sum of the
    // column errors against the fixed new U is the error of the whole new pair.
    const int32_t error =
        OptimizeAllColumns(greedyCoverCalculator, dataMatrixTransposed, basisMatrixCopy, usageMatrixTransposedCopy,
                           columnValueMasks, storageInfoForVectorsOfLengthN, storageInfoForVectorsOfLengthM, false);
    if (error < errorBest) {
      std::memcpy(usageMatrixTransposed->entries, usageMatrixTransposedCopy->entries,
                  usageMatrixTransposed->numBytesUsedToRepresentAllEntries);
      std::memcpy(basisMatrix->entries, basisMatrixCopy->entries, basisMatrix->numBytesUsedToRepresentAllEntries);
      delta = error - errorBest;
      errorBest = error;
    }
  }

  delete usageMatrixTransposedCopy;
  delete basisMatrixCopy;
  delete zorvicInitializer;
  delete greedyCoverCalculator;
  *objectiveMeasure = static_cast<double>(errorBest) / static_cast<double>(storageInfoForVectorsOfLengthM->numDiscreteValues - 1);
}

}  // namespace FACTORIZER_CONFIGURATION
