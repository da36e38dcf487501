/**
 * @file HeldOutCellsTest.cpp
 * @brief --holdout's hiding: only observed cells are hidden, each one made missing in both data
 *        matrices and both masks with its value kept; and the score of a pair on them.
 */
#include "app/HeldOutCells.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/support/PackedProblem.h"
#include "tests/support/PlantedPair.h"

namespace {

// Hides cells of a random matrix and compares both packed layouts and both masks, cell by cell,
// with plain integer tables. One pass starts with every cell observed, the other with about a
// third already missing. The list from GetCells then marks the hidden table, gives the measured
// share and fixes the cells on which a random pair is scored.
TEST(HeldOutCells, HidesObservedCellsOnlyAndScoresAPairOnThem) {
  for (bool withMask : {false, true}) {
    SCOPED_TRACE(withMask ? "data with missing cells" : "data without a mask");
    std::mt19937 generator(1817);
    const int32_t n = 40, m = 70, s = 3;
    const IntRows data = RandomData(generator, n, m, s, 0.3);
    IntRows observed(n, std::vector<int32_t>(m, 1));
    if (withMask) {
      for (auto& row : observed) {
        for (auto& flag : row) flag = generator() % 3 == 0 ? 0 : 1;
      }
    }
    PackedProblem packed(data, m, s, 2);
    if (withMask) packed.SetObservedCells(observed);
    HeldOutCells heldOut;
    heldOut.Hide(0.4, 5, packed.dataMatrix.get(), packed.dataMatrixTransposed.get(), &packed.observedCells,
                 &packed.observedCellsTransposed, &packed.infoM, &packed.infoN);
    // In the pass without a mask, Hide has to create one and attach it to the data matrix.
    ASSERT_NE(packed.dataMatrix->observedCells, nullptr);
    IntRows hidden(n, std::vector<int32_t>(m, 0));
    for (const HeldOutCells::Cell& cell : heldOut.GetCells()) {
      EXPECT_EQ(observed[cell.row][cell.column], 1) << "a missing cell was hidden";
      EXPECT_EQ(cell.value, data[cell.row][cell.column]);
      hidden[cell.row][cell.column] = 1;
    }
    int64_t numObserved = 0;
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < m; ++j) {
        // A cell stays visible only if it was observed and not hidden. Its mask entry is then s -
        // 1 = 2, not 1; otherwise mask and data both read 0.
        const bool seen = observed[i][j] == 1 && hidden[i][j] == 0;
        numObserved += seen;
        EXPECT_EQ(packed.observedCells->GetValue(i, j, &packed.infoM), seen ? s - 1 : 0);
        EXPECT_EQ(packed.observedCellsTransposed->GetValue(j, i, &packed.infoN), seen ? s - 1 : 0);
        EXPECT_EQ(packed.dataMatrix->GetValue(i, j, &packed.infoM), seen ? data[i][j] : 0);
        EXPECT_EQ(packed.dataMatrixTransposed->GetValue(j, i, &packed.infoN), seen ? data[i][j] : 0);
      }
    }
    // The share is relative to the cells observed before hiding: without a mask these are 40 · 70
    // = 2800, so about 980 to 1260 hidden cells pass.
    const double share = static_cast<double>(heldOut.GetCells().size()) /
                         static_cast<double>(numObserved + static_cast<int64_t>(heldOut.GetCells().size()));
    EXPECT_NEAR(share, 0.4, 0.05);

    const IntRows usage = RandomData(generator, n, 2, s), basis = RandomData(generator, 2, m, s);
    // The usage is passed with one row of n values per factor, hence the layout infoN.
    auto usageTransposed = MakeMatrix(Transpose(usage, 2), &packed.infoN);
    auto basisMatrix = MakeMatrix(basis, &packed.infoM);
    const HeldOutScore score = heldOut.Score(*usageTransposed, *basisMatrix, &packed.infoN, &packed.infoM);
    EXPECT_EQ(score.numCells, static_cast<int64_t>(heldOut.GetCells().size()));
    // The expected error comes from the original data, since hidden cells now read 0 in the packed
    // matrices and only the kept values can give the right score.
    EXPECT_EQ(score.errorSum, PlainMaxMinError(data, usage, basis, hidden));
    EXPECT_EQ(score.numScaleValues, s);
  }
}

}  // namespace
