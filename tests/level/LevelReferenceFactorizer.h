/**
 * @file LevelReferenceFactorizer.h
 * @brief The level engine's algorithm written out on plain integer matrices, from its definition:
 * greedy single raises (element ascending, then value ascending, strict improvement), the
 * summed-distance basis initializer and the strictly-decreasing alternation. No bits, no
 * scratch, no threads: the engine's classes are compared with it.
 */
#ifndef TESTS_LEVEL_LEVEL_REFERENCE_FACTORIZER_H
#define TESTS_LEVEL_LEVEL_REFERENCE_FACTORIZER_H

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace level_test {

using Rows = std::vector<std::vector<int>>;

// Computes a whole factorization by plain search, so that its result can be compared exactly with
// the engine's. ReferenceRun takes its first basis from SelectBasisRows, then alternates
// GreedyCover over the data rows and over the columns until the total error stops falling.
// GreedyCover rates every trial vector through VectorError and MaxMin. The tie rules in both
// searches are part of the result: changing a comparison or a loop order gives another
// factorization.
struct Factorization {
  std::vector<int> usage;  // n × k, row-major
  std::vector<int> basis;  // m × k, row-major: the transposed basis
  double objective = 0.0;
  bool operator==(const Factorization&) const = default;
};

inline int MaxMin(const std::vector<int>& a, const std::vector<int>& b) {
  int best = 0;
  for (size_t l = 0; l < a.size(); ++l) best = std::max(best, std::min(a[l], b[l]));
  return best;
}

// The two factors play symmetric roles here: x is a usage row with the basis as other, or a basis
// row with the usage as other. other needs one row per element of data.
inline int VectorError(const std::vector<int>& x, const std::vector<int>& data, const Rows& other) {
  int error = 0;
  for (size_t i = 0; i < data.size(); ++i) error += std::abs(MaxMin(x, other[i]) - data[i]);
  return error;
}

// Entries are only raised, never lowered, so the result is a local optimum. For data {2}, other
// {{3}} and s = 4, the values 1, 2, 3 give errors 1, 0, 1, so 2 is taken; the next scan finds
// nothing better and returns.
inline std::vector<int> GreedyCover(const std::vector<int>& data, const Rows& other, int k, int s) {
  std::vector<int> x(k, 0);
  int bestError = VectorError(x, data, other);
  for (;;) {
    int bestIndex = -1, bestValue = -1;
    for (int j = 0; j < k; ++j) {
      for (int a = x[j] + 1; a < s; ++a) {
        std::vector<int> candidate = x;
        candidate[j] = a;
        const int error = VectorError(candidate, data, other);
        // bestError carries over from scan to scan, so each raise made strictly lowers the error
        // and the loop must end. On a tie the smaller index wins, then the smaller value.
        if (error < bestError) bestError = error, bestIndex = j, bestValue = a;
      }
    }
    if (bestIndex < 0) return x;
    x[bestIndex] = bestValue;
  }
}

// Needs k no larger than the number of rows, otherwise no candidate is left to add. The first row
// is returned even for k = 0; the caller reads only k entries.
inline std::vector<int> SelectBasisRows(const Rows& data, int k, int firstRow) {
  std::vector<int> selected = {firstRow};
  while (static_cast<int>(selected.size()) < k) {
    int indexToAdd = -1;
    // Starting below zero lets a row at distance 0, a duplicate of the selected ones, still be
    // chosen. Equal distances go to the lower index.
    long maxDistance = -1;
    for (int i = 0; i < static_cast<int>(data.size()); ++i) {
      if (std::find(selected.begin(), selected.end(), i) != selected.end()) continue;
      long distance = 0;
      for (int r : selected)
        for (size_t j = 0; j < data[i].size(); ++j) distance += std::abs(data[r][j] - data[i][j]);
      if (distance > maxDistance) maxDistance = distance, indexToAdd = i;
    }
    selected.push_back(indexToAdd);
  }
  return selected;
}

// One run from the given first basis row.
inline Factorization ReferenceRun(const Rows& data, int k, int s, int firstRow) {
  const int n = static_cast<int>(data.size()), m = n > 0 ? static_cast<int>(data[0].size()) : 0;
  Rows transposed(m, std::vector<int>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) transposed[j][i] = data[i][j];
  const std::vector<int> selected = SelectBasisRows(data, k, firstRow);
  Rows basis(m, std::vector<int>(k)), usage(n, std::vector<int>(k, 0));
  for (int l = 0; l < k; ++l)
    for (int j = 0; j < m; ++j) basis[j][l] = data[selected[l]][j];
  // Larger than the error of the first pass, so that pass is accepted and the result holds a
  // computed pair.
  int bestError = 2147483647;
  for (;;) {
    Rows newUsage(n), newBasis(m);
    for (int i = 0; i < n; ++i) newUsage[i] = GreedyCover(data[i], basis, k, s);
    // Covers the columns with the usage just computed, not with the previous one; the order of
    // these two loops matters.
    for (int j = 0; j < m; ++j) newBasis[j] = GreedyCover(transposed[j], newUsage, k, s);
    int error = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) error += std::abs(MaxMin(newUsage[i], newBasis[j]) - data[i][j]);
    // Covers restart from zero, so a pass can end worse than the one before. Such a pass, or a
    // tie, is dropped whole, and usage and basis stay a matching pair.
    if (error >= bestError) break;
    bestError = error, usage = newUsage, basis = newBasis;
  }
  Factorization result;
  for (const auto& row : usage) result.usage.insert(result.usage.end(), row.begin(), row.end());
  for (const auto& row : basis) result.basis.insert(result.basis.end(), row.begin(), row.end());
  result.objective = static_cast<double>(bestError) / (s - 1);
  return result;
}

// Advances the caller's generator, so successive calls give different matrices while a fixed seed
// repeats the sequence. Values lie in 0..s-1.
inline Rows RandomData(int n, int m, int s, std::mt19937* random) {
  Rows data(n, std::vector<int>(m));
  for (auto& row : data)
    for (int& value : row) value = static_cast<int>((*random)() % s);
  return data;
}

}  // namespace level_test

#endif
