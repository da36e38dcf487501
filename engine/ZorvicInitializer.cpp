/**
 * @file ZorvicInitializer.cpp
 * @brief Random first basis row, then greedy farthest-by-summed-distance selection.
 */
#include "engine/ZorvicInitializer.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/Stochastic.h"
#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorBitMagician.h"
#include "storage/DiscreteVectorStorageInfo.h"

ZorvicInitializer::ZorvicInitializer(Stochastic* stochastic) : stochastic(stochastic) {}

ZorvicInitializer::~ZorvicInitializer() = default;

void ZorvicInitializer::Initialize(const DiscreteMatrix* dataMatrix, DiscreteMatrix* basisMatrix,
                                   const DiscreteVectorStorageInfo* storageInfo) {
  InitializeFromFirstRow(stochastic->NextInt(), dataMatrix, basisMatrix, storageInfo);
}

namespace {

/// Adds rows to `selected` (which holds the first row) until it holds numToSelect rows. The
/// dissimilarity of a candidate is its summed distance to every row chosen so far. Instead of
/// summing over all chosen rows for every addition, each candidate keeps its running sum and
/// gains the distance to the newest row only: the same integers, so the same choices and ties,
/// in n distance computations per addition instead of n·r. A chosen row is marked by the sum -1,
/// which no sum of distances takes, so the table is the one array of sums. Sum is the signed
/// type of the running sums: it must hold (numToSelect - 1) times the largest distance.
template <typename Sum>
void SelectFarthestRows(const DiscreteMatrix* dataMatrix, const DiscreteVectorStorageInfo* storageInfo, int32_t numToSelect,
                        std::vector<int32_t>* selected) {
  const int32_t numDataRows = dataMatrix->numRows;
  const DiscreteMatrix* observedCells = dataMatrix->observedCells;
  std::unique_ptr<uint64_t[]> xorResult(new uint64_t[storageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal]());
  const DiscreteVectorBitMagician discreteVectorBitMagician;
  constexpr Sum kSelected = -1;
  std::vector<Sum> summedDistanceToSelected(static_cast<size_t>(numDataRows), 0);
  summedDistanceToSelected[selected->front()] = kSelected;
  while (static_cast<int32_t>(selected->size()) < numToSelect) {
    const uint64_t* newestSelectedVector = dataMatrix->GetPointerToRow(selected->back(), storageInfo);
    const uint64_t* observedOfNewest =
        observedCells == nullptr ? nullptr : observedCells->GetPointerToRow(selected->back(), storageInfo);
    int32_t indexToAdd = -1;
    Sum maxDistance = -1;
    for (int32_t i = 0; i < numDataRows; ++i) {
      if (summedDistanceToSelected[i] == kSelected) continue;
      const uint64_t* candidateBasisVector = dataMatrix->GetPointerToRow(i, storageInfo);
      discreteVectorBitMagician.BitwiseXor(candidateBasisVector, newestSelectedVector, xorResult.get(), storageInfo);
      if (observedCells != nullptr) {
        // Distance over the cells observed in both rows.
        discreteVectorBitMagician.BitwiseAnd(xorResult.get(), observedCells->GetPointerToRow(i, storageInfo),
                                             xorResult.get(), storageInfo);
        discreteVectorBitMagician.BitwiseAnd(xorResult.get(), observedOfNewest, xorResult.get(), storageInfo);
      }
      // Within Sum's range by the caller's choice of Sum.
      const Sum dissimilarity = summedDistanceToSelected[i] = static_cast<Sum>(
          summedDistanceToSelected[i] + discreteVectorBitMagician.PopCount(xorResult.get(), storageInfo));
      if (dissimilarity > maxDistance) {
        indexToAdd = i;
        maxDistance = dissimilarity;
      }
    }
    selected->push_back(indexToAdd);
    summedDistanceToSelected[indexToAdd] = kSelected;
  }
}

}  // namespace

int32_t ZorvicInitializer::CountSumBytesPerRow(int64_t numToSelect, int64_t rowBits) {
  if (numToSelect <= 1) return 0;
  // A distance is at most rowBits. 2 bytes for short rows (1,000,000 × 100, s = 2, k = 10: 900 at
  // most), 4 for every other realistic k, else 8. With rounds running at the same time, one table
  // per round is a visible share of the peak for tall matrices.
  int64_t largestSum = 0;
  if (__builtin_mul_overflow(numToSelect - 1, rowBits, &largestSum)) return 8;
  if (largestSum <= std::numeric_limits<int16_t>::max()) return 2;
  if (largestSum <= std::numeric_limits<int32_t>::max()) return 4;
  return 8;
}

void ZorvicInitializer::InitializeFromFirstRow(int32_t firstRow, const DiscreteMatrix* dataMatrix,
                                               DiscreteMatrix* basisMatrix,
                                               const DiscreteVectorStorageInfo* storageInfo) const {
  std::vector<int32_t> selectedBasisVectors;
  selectedBasisVectors.push_back(firstRow);
  const int32_t numToSelect = basisMatrix->numRows;
  if (numToSelect > 1) {
    const int64_t rowBits = static_cast<int64_t>(storageInfo->vectorDimension) * storageInfo->numBitsRequiredToRepresentOneVectorValue;
    switch (CountSumBytesPerRow(numToSelect, rowBits)) {
      case 2:
        SelectFarthestRows<int16_t>(dataMatrix, storageInfo, numToSelect, &selectedBasisVectors);
        break;
      case 4:
        SelectFarthestRows<int32_t>(dataMatrix, storageInfo, numToSelect, &selectedBasisVectors);
        break;
      default:
        SelectFarthestRows<int64_t>(dataMatrix, storageInfo, numToSelect, &selectedBasisVectors);
        break;
    }
  }

  for (int32_t r = 0; r < basisMatrix->numRows; ++r) {
    const int32_t dataRowIndex = selectedBasisVectors[r];
    std::memcpy(basisMatrix->GetPointerToRow(r, storageInfo), dataMatrix->GetPointerToRow(dataRowIndex, storageInfo),
                storageInfo->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
}
