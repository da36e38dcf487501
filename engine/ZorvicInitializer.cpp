/**
 * @file ZorvicInitializer.cpp
 * @brief Random first basis row, then greedy farthest-by-summed-distance selection.
 */
#include "ZorvicInitializer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "DiscreteMatrix.h"
#include "DiscreteVectorBitMagician.h"
#include "DiscreteVectorStorageInfo.h"
#include "Stochastic.h"

ZorvicInitializer::ZorvicInitializer(Stochastic* stochastic) : stochastic(stochastic) {}

ZorvicInitializer::~ZorvicInitializer() = default;

void ZorvicInitializer::Initialize(const DiscreteMatrix* dataMatrix, DiscreteMatrix* basisMatrix,
                                   const DiscreteVectorStorageInfo* storageInfo) {
  std::vector<int32_t> selectedBasisVectors;
  selectedBasisVectors.push_back(stochastic->NextInt());

  std::unique_ptr<uint64_t[]> xorResult(new uint64_t[storageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal]());
  std::unique_ptr<DiscreteVectorBitMagician> discreteVectorBitMagician(new DiscreteVectorBitMagician());

  while (static_cast<int32_t>(selectedBasisVectors.size()) < basisMatrix->numRows) {
    int32_t indexToAdd = -1;
    int32_t maxDistance = -1;
    for (int32_t i = 0; i < dataMatrix->numRows; ++i) {
      if (std::find(selectedBasisVectors.begin(), selectedBasisVectors.end(), i) != selectedBasisVectors.end()) continue;
      const uint64_t* candidateBasisVector = dataMatrix->GetPointerToRow(i, storageInfo);
      int32_t dissimilarity = 0;
      for (int32_t selected : selectedBasisVectors) {
        const uint64_t* alreadySelectedVector = dataMatrix->GetPointerToRow(selected, storageInfo);
        discreteVectorBitMagician->BitwiseXor(candidateBasisVector, alreadySelectedVector, xorResult.get(), storageInfo);
        dissimilarity += discreteVectorBitMagician->PopCount(xorResult.get(), storageInfo);
      }
      if (dissimilarity > maxDistance) {
        indexToAdd = i;
        maxDistance = dissimilarity;
      }
    }
    selectedBasisVectors.push_back(indexToAdd);
  }

  for (int32_t r = 0; r < basisMatrix->numRows; ++r) {
    const int32_t dataRowIndex = selectedBasisVectors[r];
    std::memcpy(basisMatrix->GetPointerToRow(r, storageInfo), dataMatrix->GetPointerToRow(dataRowIndex, storageInfo),
                storageInfo->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
}
