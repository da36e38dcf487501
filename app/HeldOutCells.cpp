/**
 * @file HeldOutCells.cpp
 * @brief Hiding observed cells from the fit and scoring a pair on them.
 */
#include "app/HeldOutCells.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"

namespace {

/// A mask of `numRows` rows of the layout `info` with every cell observed (s-1 everywhere).
std::unique_ptr<DiscreteMatrix> AllObserved(int32_t numRows, const DiscreteVectorStorageInfo* info) {
  // The value mask row for the largest value, s-1, already holds that value in every element, so
  // each mask row below is one memcpy instead of a SetValue per cell.
  std::unique_ptr<DiscreteMatrix> valueMasks(DiscreteMatrix::CreateValueMaskMatrix(info));
  const uint64_t* topValue = valueMasks->GetPointerToRow(info->numDiscreteValues - 1, info);
  auto mask = std::make_unique<DiscreteMatrix>(numRows, info->vectorDimension, info);
  for (int32_t r = 0; r < numRows; ++r) {
    std::memcpy(mask->GetPointerToRow(r, info), topValue, info->numBytesRequiredToRepresentOneRowVectorInTotal);
  }
  return mask;
}

}  // namespace

void HeldOutCells::Hide(double fraction, uint64_t seed, DiscreteMatrix* data, DiscreteMatrix* transposed,
                        std::unique_ptr<DiscreteMatrix>* observed, std::unique_ptr<DiscreteMatrix>* observedTransposed,
                        const DiscreteVectorStorageInfo* infoM, const DiscreteVectorStorageInfo* infoN) {
  const int32_t n = data->numRows, m = data->numCols;
  // Only `*observed` is tested, so the two masks must come in together: both null, or both set and
  // transposes of each other.
  if (!*observed) {
    *observed = AllObserved(n, infoM);
    *observedTransposed = AllObserved(m, infoN);
  }
  // The matrices get plain pointers; the caller's unique_ptrs keep ownership and must stay alive
  // as long as the matrices use the masks.
  data->observedCells = observed->get();
  transposed->observedCells = observedTransposed->get();
  Decisions decisions(fraction, seed);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      // The missing test comes first, so a missing cell uses up no decision. A reader drawing from
      // Decisions must also skip missing cells, or the same seed hides different cells.
      if ((*observed)->GetValue(i, j, infoM) == 0 || !decisions.NextHides()) continue;
      // The value has to be recorded before the next line zeroes it.
      cells.push_back(Cell{i, j, data->GetValue(i, j, infoM)});
      data->SetValue(i, j, 0, infoM);
      transposed->SetValue(j, i, 0, infoN);
      (*observed)->SetValue(i, j, 0, infoM);
      (*observedTransposed)->SetValue(j, i, 0, infoN);
    }
  }
}

HeldOutScore HeldOutCells::Score(const DiscreteMatrix& usageTransposed, const DiscreteMatrix& basis,
                                 const DiscreteVectorStorageInfo* infoN, const DiscreteVectorStorageInfo* infoM) const {
  int64_t error = 0;
  for (const Cell& cell : cells) {
    int32_t reconstruction = 0;
    for (int32_t l = 0; l < basis.numRows; ++l) {
      const int32_t usage = usageTransposed.GetValue(l, cell.row, infoN);
      // min(usage, basisValue) cannot exceed usage, so this l cannot raise the maximum and its
      // basis read is saved. With pairs (3,1), (2,2), (2,3) the maximum goes 1, 2, and the third
      // pair is skipped.
      if (usage <= reconstruction) continue;
      const int32_t basisValue = basis.GetValue(l, cell.column, infoM);
      reconstruction = std::max(reconstruction, std::min(usage, basisValue));
    }
    error += std::abs(cell.value - reconstruction);
  }
  return HeldOutScore{static_cast<int64_t>(cells.size()), error, infoM->numDiscreteValues};
}
