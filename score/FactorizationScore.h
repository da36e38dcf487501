/**
 * @file FactorizationScore.h
 * @brief The figures that score one factorization (D, U, B) of a data matrix.
 *
 * R = U ∘ B is the max-min composition R(i, j) = max over l of min(U(i, l), B(l, j)). Every
 * count is exact and 64-bit; the derived figures (objective, explained fraction) are computed
 * from them on demand, so the integers stay the reference. Cells that were never observed
 * (numMissingCells of them) are counted in no figure: every sum runs over the observed cells.
 */
#ifndef SCORE_FACTORIZATION_SCORE_H
#define SCORE_FACTORIZATION_SCORE_H

#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

struct FactorizationScore {
  int32_t numRows = 0;          ///< n, rows of D and of U
  int32_t numCols = 0;          ///< m, columns of D and of B
  int32_t numFactors = 0;       ///< k, columns of U and rows of B
  int32_t numScaleValues = 2;   ///< s: every value lies in 0..s-1 (s ≥ 2)
  int64_t numMissingCells = 0;  ///< cells never observed, left out of every figure below
  int64_t error = 0;            ///< Σ |D(i, j) − R(i, j)| over the observed cells
  int64_t emptyError = 0;       ///< Σ D(i, j) over them: the error of the empty factorization (k = 0, R = 0)
  int64_t falsePositives = 0;   ///< cells with R = 1 and D = 0 (meaningful for s = 2)
  int64_t falseNegatives = 0;   ///< cells with R = 0 and D = 1 (meaningful for s = 2)
  /// (difference d, number of cells with |D − R| = d) for every d that occurs, d increasing;
  /// the counts add up to the observed cells, n·m − numMissingCells.
  std::vector<std::pair<int32_t, int64_t>> cellsByDifference;

  /// The cells the figures count: n·m − numMissingCells.
  int64_t ObservedCells() const { return static_cast<int64_t>(numRows) * numCols - numMissingCells; }

  /// error per observed cell, in value units; none without an observed cell.
  std::optional<double> MeanAbsoluteError() const {
    const int64_t cells = ObservedCells();
    if (cells <= 0) return std::nullopt;
    return static_cast<double>(error) / static_cast<double>(cells);
  }

  /// error / (s − 1), as the factorizers compute and print it.
  double Objective() const { return static_cast<double>(error) / (numScaleValues - 1); }

  /// error / (s − 1) in lowest terms: (numerator, denominator), denominator ≥ 1.
  std::pair<int64_t, int64_t> ExactObjective() const {
    const int64_t denominator = numScaleValues - 1;
    const int64_t divisor = std::gcd(error, denominator);  // ≥ 1, since denominator ≥ 1
    return {error / divisor, denominator / divisor};
  }

  /// 1 − error / emptyError: the share of Σ D that the factorization explains (1 for a perfect
  /// one, 0 for one no better than k = 0, negative for a worse one). None when Σ D = 0, where
  /// there is nothing to explain.
  std::optional<double> ExplainedFraction() const {
    if (emptyError == 0) return std::nullopt;
    return 1.0 - static_cast<double>(error) / static_cast<double>(emptyError);
  }
};

#endif
