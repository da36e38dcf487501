/**
 * @file ZorvicInitializer.cpp
 * @brief Random first basis row, then greedy farthest-by-summed-distance selection.
 */
#include "engine/ZorvicInitializer.h"

#include <cstring>
#include <limits>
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

/// Adds the distance to `chosenRow` to every candidate's running sum and returns the farthest.
/// Instead of summing over all chosen rows for every addition, each candidate keeps its running
/// sum and gains the distance to the newest row only: the same integers, so the same choices and
/// ties, in one distance computation per candidate and addition. A taken row is marked by the
/// sum -1, which no sum of distances takes, so the table is the one array of sums. Sum is the
/// signed type of the running sums: it must hold (numToSelect - 1) times the largest distance.
template <typename Sum>
FarthestRowSearch::Candidate AddDistances(const DiscreteMatrix* rows, const DiscreteVectorStorageInfo* storageInfo,
                                          const uint64_t* chosenRow, uint64_t* xorResult, std::vector<Sum>* sums) {
  const DiscreteVectorBitMagician discreteVectorBitMagician;
  constexpr Sum kTaken = -1;
  int32_t indexToAdd = -1;
  Sum maxDistance = -1;
  for (int32_t i = 0; i < rows->numRows; ++i) {
    Sum& sum = (*sums)[static_cast<size_t>(i)];
    if (sum == kTaken) continue;
    discreteVectorBitMagician.BitwiseXor(rows->GetPointerToRow(i, storageInfo), chosenRow, xorResult, storageInfo);
    // Within Sum's range by the choice of Sum.
    const Sum dissimilarity = sum = static_cast<Sum>(sum + discreteVectorBitMagician.PopCount(xorResult, storageInfo));
    if (dissimilarity > maxDistance) {
      indexToAdd = i;
      maxDistance = dissimilarity;
    }
  }
  return FarthestRowSearch::Candidate{maxDistance, indexToAdd};
}

}  // namespace

FarthestRowSearch::FarthestRowSearch(const DiscreteMatrix* rows, const DiscreteVectorStorageInfo* storageInfo,
                                     int32_t numToSelect)
    : rows(rows),
      storageInfo(storageInfo),
      xorResult(static_cast<size_t>(storageInfo->numUlonglongElementsRequiredToRepresentVectorInTotal)) {
  // A choice of one row keeps no sums.
  const size_t numSums = numToSelect > 1 ? static_cast<size_t>(rows->numRows) : 0;
  const int64_t rowBits = static_cast<int64_t>(storageInfo->vectorDimension) * storageInfo->numBitsRequiredToRepresentOneVectorValue;
  switch (ZorvicInitializer::CountSumBytesPerRow(numToSelect, rowBits)) {
    case 0:
    case 2: sums = std::vector<int16_t>(numSums, 0); break;
    case 4: sums = std::vector<int32_t>(numSums, 0); break;
    default: sums = std::vector<int64_t>(numSums, 0); break;
  }
}

FarthestRowSearch::~FarthestRowSearch() = default;

void FarthestRowSearch::Take(int32_t row) {
  std::visit([row](auto& table) { if (!table.empty()) table[static_cast<size_t>(row)] = -1; }, sums);
}

FarthestRowSearch::Candidate FarthestRowSearch::AddChosenRow(const uint64_t* chosenRow) {
  return std::visit([&](auto& table) { return AddDistances(rows, storageInfo, chosenRow, xorResult.data(), &table); }, sums);
}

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
    FarthestRowSearch search(dataMatrix, storageInfo, numToSelect);
    search.Take(firstRow);
    while (static_cast<int32_t>(selectedBasisVectors.size()) < numToSelect) {
      const FarthestRowSearch::Candidate farthest =
          search.AddChosenRow(dataMatrix->GetPointerToRow(selectedBasisVectors.back(), storageInfo));
      selectedBasisVectors.push_back(farthest.row);
      search.Take(farthest.row);
    }
  }

  for (int32_t r = 0; r < basisMatrix->numRows; ++r) {
    const int32_t dataRowIndex = selectedBasisVectors[r];
    std::memcpy(basisMatrix->GetPointerToRow(r, storageInfo), dataMatrix->GetPointerToRow(dataRowIndex, storageInfo),
                storageInfo->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
}
