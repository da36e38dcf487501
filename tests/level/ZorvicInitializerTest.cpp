/**
 * @file ZorvicInitializerTest.cpp
 * @brief The basis initializer, in the configuration this test executable is built in.
 */
#include <gtest/gtest.h>

#include <vector>

#include "level/DiscreteFactorMatrix.h"
#include "level/DiscreteVectorValueGetter.h"
#include "level/DiscreteVectorValueSetter.h"
#include "level/IntegerMatrixLayout.h"
#include "level/ZorvicInitializer.h"
#include "tests/level/LevelFactorization.h"
#include "tests/support/ScriptedLevelStochastic.h"

namespace level {
namespace {

// Initializes a basis from `rows` with the given first draw and returns its rows (basis row l
// is element l of every transposed-basis vector), and how many draws were taken.
level_test::Rows InitializedBasisRows(const level_test::Rows& rows, int k, int s, int firstDraw, int* numDraws) {
  // The column count comes from the first row, so `rows` must hold at least one row and the rows
  // must all be as long as the first.
  const int n = static_cast<int>(rows.size()), m = static_cast<int>(rows[0].size());
  IntegerMatrix data = IntegerMatrixLayout::Allocate(n, m);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) IntegerMatrixLayout::GetPointerToRow(data, i, m)[j] = rows[i][j];
  DiscreteVectorValueSetter setter(k, s);
  DiscreteVectorValueGetter getter(k, s);
  DiscreteFactorMatrix basis(k, m, s);
  // Starts each element at s - 1 so that one the initializer leaves untouched can show up in the
  // result: with k = 1, s = 2 and expected row {1, 0}, a skipped second element would read 1, not
  // 0.
  for (int j = 0; j < m; ++j)
    for (int l = 0; l < k; ++l) setter.SetValue(basis.vectors[j], l, s - 1);  // every element is overwritten
  {
    // The inner scope ends the initializer's lifetime before the basis is read and `data` is
    // freed.
    ZorvicInitializer initializer(data, n, m, k, &setter, new ScriptedLevelStochastic(n, {firstDraw}, numDraws));
    initializer.Initialize(&basis);
  }
  level_test::Rows basisRows(k, std::vector<int>(m));
  for (int l = 0; l < k; ++l)
    for (int j = 0; j < m; ++j) basisRows[l][j] = getter.GetValue(basis.vectors[j], l);
  IntegerMatrixLayout::Free(data, n);
  return basisRows;
}

// In the second case, row 0 is drawn and the distances to rows 1, 2 and 3 are 4, 2 and 2, so row 1
// follows. Adding the distances to row 1 gives 2 + 2 = 4 for both remaining rows, and the lower
// index, 2, wins.
TEST(ZorvicInitializer, SelectsTheRandomRowThenTheLargestSummedDistance) {
  const struct {
    const char* name;
    level_test::Rows rows;
    int k, s, firstDraw;
    std::vector<int> expectedRows;
  } cases[] = {
      {"rows 1, 0, 2: rows 1 and 2 tie at distance 1", {{1}, {0}, {2}}, 2, 3, 0, {0, 1}},
      {"distances 4, 2, 2 then sums 4 and 4: the tie goes to the lower row", {{0, 0}, {2, 2}, {1, 1}, {2, 0}}, 3, 3, 0, {0, 1, 2}},
      {"k = n: a permutation beginning with the drawn row", {{0, 1}, {3, 3}, {1, 0}, {2, 2}}, 4, 4, 2, {2, 1, 0, 3}},
      {"all rows equal: ascending order, the drawn row skipped", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 4, 2, 2, {2, 0, 1, 3}},
      {"summed, not nearest: row 2, a copy of row 1, ties with row 3 and wins", {{0, 0}, {4, 4}, {4, 4}, {2, 2}}, 3, 5, 0, {0, 1, 2}},
      {"k = 1: only the drawn row", {{0, 1}, {1, 0}}, 1, 2, 1, {1}},
  };
  for (const auto& c : cases) {
    int numDraws = 0;
    level_test::Rows expected;
    for (int row : c.expectedRows) expected.push_back(c.rows[row]);
    // This compares row contents, so equal rows are interchangeable here; the reference check
    // below compares indices and pins which of them is taken.
    EXPECT_EQ(InitializedBasisRows(c.rows, c.k, c.s, c.firstDraw, &numDraws), expected) << c.name;
    // Only the first row is random; a second draw would mean that a later choice also used the
    // generator.
    EXPECT_EQ(numDraws, 1) << c.name;
    EXPECT_EQ(ReferenceBasisRows(c.rows, c.k, c.firstDraw), c.expectedRows) << "reference: " << c.name;
  }
}

}  // namespace
}  // namespace level
