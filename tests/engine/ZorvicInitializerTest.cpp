/**
 * @file ZorvicInitializerTest.cpp
 * @brief Basis initialization: the selection rule on a table of cases and against the reference on random data.
 */
#include "engine/ZorvicInitializer.h"

#include <gtest/gtest.h>

#include <random>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedMatrixTestSupport.h"
#include "tests/support/PackedProblem.h"
#include "tests/support/ReferenceFactorization.h"
#include "tests/support/ScriptedStochastic.h"

namespace {

// Runs the initializer with one scripted draw and returns the basis rows it produced.
IntRows InitializedBasis(const IntRows& data, int32_t s, int32_t k, int32_t draw, size_t* numDraws) {
  // Takes m from the first row, so data must hold at least one row.
  const int32_t m = static_cast<int32_t>(data[0].size());
  DiscreteVectorStorageInfo info(m, s);
  auto dataMatrix = MakeMatrix(data, &info);
  DiscreteMatrix basis(k, m, &info);
  for (int32_t r = 0; r < k; ++r) basis.SetValue(r, 0, s - 1, &info);  // must be overwritten
  // The scripted draw replaces the random choice of the first basis row, which makes the whole
  // selection predictable.
  ScriptedStochastic stochastic(static_cast<int32_t>(data.size()), {draw});
  ZorvicInitializer initializer(&stochastic);
  initializer.Initialize(dataMatrix.get(), &basis, &info);
  *numDraws = stochastic.NumDrawsMade();
  for (int32_t r = 0; r < k; ++r) EXPECT_TRUE(info.IsValidPackedVector(basis.GetPointerToRow(r, &info)));
  return ReadMatrix(basis, &info);
}

TEST(ZorvicInitializer, ChoosesTheRandomRowThenTheFarthestBySummedDistance) {
  struct Case {
    const char* what;
    IntRows data;
    int32_t s, k, draw;
    std::vector<int32_t> expectedRows;
  };
  // The last case traced: from row 0 the distances of rows 1, 2 and 3 are 4, 2 and 6, so row 3
  // comes next. Row 3 adds 2 to row 1 and 6 to row 2, giving sums 6 and 8, so row 2 wins. The
  // minimum distance would be 2 for both and could not separate them.
  const Case cases[] = {
      {"k = 1 takes the drawn row only", {{0, 1}, {1, 1}, {1, 0}}, 2, 1, 2, {2}},
      {"k = n gives a permutation starting with the drawn row", {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}}, 2, 3, 2, {2, 1, 0}},
      {"equal rows follow in index order, drawn row skipped", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, 2, 4, 2, {2, 0, 1, 3}},
      {"summed distance ties go to the lower index", {{0, 0}, {2, 2}, {1, 1}, {2, 0}}, 3, 3, 0, {0, 1, 2}},
      {"largest sum (8 against 6), although the minimum distances tie", {{2, 3, 1}, {2, 0, 2}, {1, 3, 0}, {1, 0, 3}}, 4, 3, 0, {0, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t numDraws = 0;
    const IntRows basis = InitializedBasis(c.data, c.s, c.k, c.draw, &numDraws);
    // Only the first row is random; the later ones follow from the distances, even when k = n.
    EXPECT_EQ(numDraws, 1u);
    ASSERT_EQ(basis.size(), c.expectedRows.size());
    // The basis holds values, not row indices, so equal rows look alike here; their index order
    // shows only in the reference's list below.
    for (size_t r = 0; r < basis.size(); ++r) EXPECT_EQ(basis[r], c.data[c.expectedRows[r]]) << "basis row " << r;
    EXPECT_EQ(ReferenceBasisRows(c.data, c.k, c.draw), c.expectedRows) << "the reference model disagrees";
  }
}

TEST(ZorvicInitializer, AgreesWithTheReferenceSelectionOnRandomData) {
  const uint32_t seed = 99;
  std::mt19937 generator(seed);
  // Small shapes, then a few taller ones where many rows are added one after another.
  for (int trial = 0; trial < 66; ++trial) {
    // Trials 0 to 59 give n = 1 to 9, trials 60 to 65 give n = 40, 80 and so on up to 240.
    const int32_t n = trial < 60 ? 1 + trial % 9 : 40 * (trial - 59), m = 1 + trial % 7, s = 2 + trial % 4;
    // k stays within 1..n because each data row can be picked once.
    const int32_t k = 1 + static_cast<int32_t>(generator() % n), draw = static_cast<int32_t>(generator() % n);
    SCOPED_TRACE(testing::Message() << "seed=" << seed << " trial=" << trial);
    const IntRows data = RandomData(generator, n, m, s, 0.3);
    size_t numDraws = 0;
    const IntRows basis = InitializedBasis(data, s, k, draw, &numDraws);
    const std::vector<int32_t> rows = ReferenceBasisRows(data, k, draw);
    for (int32_t r = 0; r < k; ++r) ASSERT_EQ(basis[r], data[rows[r]]) << "basis row " << r;
  }
}

}  // namespace
