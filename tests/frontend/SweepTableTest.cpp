/**
 * @file SweepTableTest.cpp
 * @brief The knee rule of --sweep-table on explained curves whose knee is known, and the text of
 *        a row for s = 2 and s > 2, with and without held-out cells.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frontend/SweepTable.h"

namespace {

/// Rows k = firstK, firstK + 1, … with the given explained fractions.
std::vector<SweepTable::Row> Curve(int32_t firstK, const std::vector<double>& explained) {
  std::vector<SweepTable::Row> rows;
  for (size_t i = 0; i < explained.size(); ++i) {
    SweepTable::Row row;
    row.numFactors = firstK + static_cast<int32_t>(i);
    row.explainedFraction = explained[i];
    rows.push_back(row);
  }
  return rows;
}

// The knee is the point highest above the straight line from the first to the last point, after
// both axes are scaled to 0..1. In the first case k = 2 lies at (0.4, 0.93), 0.53 above the line,
// against about 0.32 for k = 1 and 0.38 for k = 3.
TEST(SweepTable, SuggestsTheKneeOfTheExplainedCurve) {
  struct Case {
    const char* what;
    int32_t firstK;
    std::vector<double> explained;
    int32_t expected;
  };
  // The last three curves do not rise at all, so there is no gain to scale by, and the first k is
  // expected.
  const Case cases[] = {
      {"a sharp knee", 0, {0.0, 0.5, 0.9, 0.95, 0.96, 0.97}, 2},
      {"the knee of a curve not starting at 0", 3, {0.2, 0.6, 0.7, 0.72, 0.73}, 4},
      // Scaled, the points are (0, 0), (1/3, 0.5), (2/3, 0.9), (1, 1): 0.17 and 0.23 above the chord.
      {"a shallow curve, scaled", 0, {0.0, 0.05, 0.09, 0.1}, 2},
      {"a straight line: ties go to the smallest k, none is above the chord", 1, {0.1, 0.2, 0.3, 0.4}, 1},
      {"a flat curve", 2, {0.5, 0.5, 0.5}, 2},
      {"a falling curve", 0, {0.3, 0.2}, 0},
      {"one step", 7, {0.4}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SweepTable::SuggestFactorCount(Curve(c.firstK, c.explained)), c.expected);
  }
}

TEST(SweepTable, RowsCarryFalseCellsOnlyForTwoLevels) {
  // The error of 8 is the 5 false positives plus the 3 false negatives.
  SweepTable::Row row{3, 8, 4.0, 0.75, 5, 3, 1.25, std::nullopt};
  EXPECT_EQ(SweepTable::Format({row}, 2),
            "k,error,objective,explained,false_positives,false_negatives,seconds\n"
            "3,8,4,0.750000,5,3,1.250\n"
            "# suggested k=3 (knee of the explained fraction)\n");
  // Above two levels the two fields are empty but their commas stay, so the columns still match
  // the header.
  EXPECT_EQ(SweepTable::Format({row}, 3),
            "k,error,objective,explained,false_positives,false_negatives,seconds\n"
            "3,8,4,0.750000,,,1.250\n"
            "# suggested k=3 (knee of the explained fraction)\n");
}

TEST(SweepTable, HeldOutErrorIsTheLastColumnOnlyWithHeldOutCells) {
  const SweepTable::Row first{1, 12, 6.0, 0.5, 0, 0, 0.5, 0.4375};
  const SweepTable::Row second{2, 8, 4.0, 0.75, 0, 0, 0.75, 0.3125};
  // With two rows both points are ends of the line, so they tie and the smaller k is suggested,
  // although k = 2 has the lower held-out error.
  EXPECT_EQ(SweepTable::Format({first, second}, 3),
            "k,error,objective,explained,false_positives,false_negatives,seconds,held_out_mean_absolute_error\n"
            "1,12,6,0.500000,,,0.500,0.437500\n"
            "2,8,4,0.750000,,,0.750,0.312500\n"
            "# suggested k=1 (knee of the explained fraction)\n");
}

}  // namespace
