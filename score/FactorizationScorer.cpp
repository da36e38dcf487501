/**
 * @file FactorizationScorer.cpp
 * @brief The max-min composition, cell by cell, and the exact counts over it.
 */
#include "score/FactorizationScorer.h"

#include <algorithm>
#include <map>
#include <vector>

// Scores a factorization in one pass over the cells, rebuilding each R(i, j) through
// ReconstructCell and adding its figures to a FactorizationScore. Differences are tallied on the
// side, in an array for small ones and a map for large ones, then merged into one increasing list.
// No state outlives a call.
FactorizationScorer::~FactorizationScorer() = default;

FactorizationScore FactorizationScorer::Compute(int32_t numRows, int32_t numCols, int32_t numFactors,
                                                int32_t numScaleValues, const int32_t* data, const int32_t* usage,
                                                const int32_t* basisTransposed) {
  FactorizationScore score;
  score.numRows = numRows;
  score.numCols = numCols;
  score.numFactors = numFactors;
  score.numScaleValues = numScaleValues;
  // With values in 0..s-1 a difference is at most s - 1, so min(s, 65536) counters cover every
  // index used below: s = 5 gives five, for 0..4.
  std::vector<int64_t> denseCounts(static_cast<size_t>(std::min(numScaleValues, kNumDenselyCountedDifferences)), 0);
  std::map<int32_t, int64_t> sparseCounts;
  for (int32_t i = 0; i < numRows; ++i) {
    // Widening before multiplying keeps the offset out of 32-bit overflow: row 50000 with k =
    // 50000 starts at 2,500,000,000.
    const int32_t* usageRow = usage + static_cast<int64_t>(i) * numFactors;
    const int32_t* dataRow = data + static_cast<int64_t>(i) * numCols;
    for (int32_t j = 0; j < numCols; ++j) {
      const int32_t value = dataRow[j];
      if (value < 0) {
        ++score.numMissingCells;
        continue;
      }
      const int32_t reconstructed =
          ReconstructCell(numFactors, numScaleValues, usageRow, basisTransposed + static_cast<int64_t>(j) * numFactors);
      const int32_t difference = value > reconstructed ? value - reconstructed : reconstructed - value;
      score.error += difference;
      score.emptyError += value;
      // Adds 0 or 1. On larger scales D = 0 with R = 2 enters neither count.
      score.falsePositives += value == 0 && reconstructed == 1;
      score.falseNegatives += value == 1 && reconstructed == 0;
      if (difference < kNumDenselyCountedDifferences) {
        ++denseCounts[static_cast<size_t>(difference)];
      } else {
        ++sparseCounts[difference];
      }
    }
  }
  for (size_t difference = 0; difference < denseCounts.size(); ++difference) {
    if (denseCounts[difference] != 0) score.cellsByDifference.emplace_back(static_cast<int32_t>(difference), denseCounts[difference]);
  }
  // Map keys start at 65536 and iterate in order, so appending them after the array's entries
  // keeps the list increasing.
  for (const auto& [difference, count] : sparseCounts) score.cellsByDifference.emplace_back(difference, count);
  return score;
}
