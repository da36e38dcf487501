/**
 * @file ZorvicInitializer.cpp
 * @brief Random first basis row, then greedy farthest-by-summed-distance selection.
 */
#include "engine/ZorvicInitializer.h"

#include <cstring>
#include <memory>
#include <vector>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorBitMagician.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "engine/Stochastic.h"

ZorvicInitializer::ZorvicInitializer(Stochastic* stochastic) : stochastic(stochastic) {}

ZorvicInitializer::~ZorvicInitializer() = default;

void ZorvicInitializer::Initialize(const DiscreteMatrix* dataMatrix, DiscreteMatrix* basisMatrix,
                                   const DiscreteVectorStorageInfo* storageInfo) {
  InitializeFromFirstRow(stochastic->NextInt(), dataMatrix, basisMatrix, storageInfo);
}

void ZorvicInitializer::InitializeFromFirstRow(int32_t firstRow, const DiscreteMatrix* dataMatrix,
                                               DiscreteMatrix* basisMatrix,
                                               const DiscreteVectorStorageInfo* storageInfo) const {
  const int32_t numDataRows = dataMatrix->numRows;
  std::vector<int32_t> selectedBasisVectors;
  selectedBasisVectors.push_back(firstRow);

  std::unique_ptr<uint64_t[]> xorResult(new uint64_t[storageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal]());
  std::unique_ptr<DiscreteVectorBitMagician> discreteVectorBitMagician(new DiscreteVectorBitMagician());

  // The dissimilarity of a candidate is its summed distance to every row chosen so far. Instead of
  // summing over all chosen rows for every addition, each candidate keeps its running sum and
  // gains the distance to the newest row only: the same integers, so the same choices and ties,
  // in n distance computations per addition instead of n·r. Chosen rows are marked in a table.
  std::vector<int64_t> summedDistanceToSelected;
  std::vector<char> isSelected;
  if (basisMatrix->numRows > 1) {
    summedDistanceToSelected.assign(numDataRows, 0);
    isSelected.assign(numDataRows, 0);
    isSelected[selectedBasisVectors[0]] = 1;
  }
  while (static_cast<int32_t>(selectedBasisVectors.size()) < basisMatrix->numRows) {
    const uint64_t* newestSelectedVector = dataMatrix->GetPointerToRow(selectedBasisVectors.back(), storageInfo);
    int32_t indexToAdd = -1;
    int64_t maxDistance = -1;
    for (int32_t i = 0; i < numDataRows; ++i) {
      if (isSelected[i]) continue;
      const uint64_t* candidateBasisVector = dataMatrix->GetPointerToRow(i, storageInfo);
      discreteVectorBitMagician->BitwiseXor(candidateBasisVector, newestSelectedVector, xorResult.get(), storageInfo);
      const int64_t dissimilarity =
          summedDistanceToSelected[i] += discreteVectorBitMagician->PopCount(xorResult.get(), storageInfo);
      if (dissimilarity > maxDistance) {
        indexToAdd = i;
        maxDistance = dissimilarity;
      }
    }
    selectedBasisVectors.push_back(indexToAdd);
    isSelected[indexToAdd] = 1;
  }

  for (int32_t r = 0; r < basisMatrix->numRows; ++r) {
    const int32_t dataRowIndex = selectedBasisVectors[r];
    std::memcpy(basisMatrix->GetPointerToRow(r, storageInfo), dataMatrix->GetPointerToRow(dataRowIndex, storageInfo),
                storageInfo->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
}
