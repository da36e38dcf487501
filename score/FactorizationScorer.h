/**
 * @file FactorizationScorer.h
 * @brief Computes the FactorizationScore of data D, usage U and transposed basis B.
 */
#ifndef SCORE_FACTORIZATION_SCORER_H
#define SCORE_FACTORIZATION_SCORER_H

#include <cstdint>

#include "score/FactorizationScore.h"

class FactorizationScorer {
 public:
  virtual ~FactorizationScorer();

  /// Differences below this are counted in a plain array, larger ones (possible only on scales
  /// with more values) in a map: 65536 counters are 512 KiB, and a scale that large is rare.
  static constexpr int32_t kNumDenselyCountedDifferences = 65536;

  /// The data value of a cell never observed, as the data readers deliver it; any value below 0
  /// counts as missing.
  static constexpr int32_t kMissingValue = -1;

  /// Scores D (n × m, row by row) against U (n × k, row by row) and the transposed basis (m × k,
  /// line j holding B(0, j) … B(k-1, j), as in the basis file). Every value lies in 0..s-1, but a
  /// data value below 0 (kMissingValue) marks a cell never observed: it is
  /// counted in numMissingCells and in no other figure.
  /// Takes n·m·k steps at most: each R(i, j) stops early once it reaches s − 1.
  static FactorizationScore Compute(int32_t numRows, int32_t numCols, int32_t numFactors, int32_t numScaleValues,
                                    const int32_t* data, const int32_t* usage, const int32_t* basisTransposed);

  /// R(i, j) = max over l of min(U(i, l), B(l, j)) for the k values of a usage row and of a
  /// transposed basis line; stops once it reaches s − 1.
  static int32_t ReconstructCell(int32_t numFactors, int32_t numScaleValues, const int32_t* usageRow,
                                 const int32_t* basisLine) {
    const int32_t topValue = numScaleValues - 1;
    int32_t reconstructed = 0;
    for (int32_t l = 0; l < numFactors && reconstructed < topValue; ++l) {
      const int32_t both = usageRow[l] < basisLine[l] ? usageRow[l] : basisLine[l];
      if (both > reconstructed) reconstructed = both;
    }
    return reconstructed;
  }
};

#endif
