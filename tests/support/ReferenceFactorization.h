/**
 * @file ReferenceFactorization.h
 * @brief Plain-integer model of the greedy cover, the basis selection and the alternating
 *        optimization: the one reference both engines' tests compare with.
 *
 * Written from the rules rather than from either engine's code: no bits, no scratch, no threads.
 * Both engines run the same greedy rule (single raises, factor ascending then value ascending,
 * strict improvement), the same summed-distance initializer and the same strictly decreasing
 * alternation, so one model serves packed-factorizer's engine and level-factorizer's.
 */
#ifndef TESTS_SUPPORT_REFERENCE_FACTORIZATION_H
#define TESTS_SUPPORT_REFERENCE_FACTORIZATION_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

/// A plain integer matrix as rows of values.
using IntRows = std::vector<std::vector<int32_t>>;

inline IntRows Transpose(const IntRows& rows, int32_t numCols) {
  IntRows transposed(numCols, std::vector<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int32_t c = 0; c < numCols; ++c) transposed[c][r] = rows[r][c];
  }
  return transposed;
}

/// n × m values drawn uniformly from 0..s-1, each replaced by 0 with probability zeroShare.
template <typename Generator>
IntRows RandomData(Generator& generator, int32_t n, int32_t m, int32_t s, double zeroShare = 0.0) {
  std::uniform_int_distribution<int32_t> value(0, s - 1);
  std::bernoulli_distribution zero(zeroShare);
  IntRows data(n, std::vector<int32_t>(m));
  for (auto& row : data) {
    for (auto& entry : row) entry = zero(generator) ? 0 : value(generator);
  }
  return data;
}

/// n × m observed-cell flags: each 0 (missing) with probability missingShare, else 1.
template <typename Generator>
IntRows RandomObserved(Generator& generator, int32_t n, int32_t m, double missingShare) {
  std::bernoulli_distribution missing(missingShare);
  IntRows observed(n, std::vector<int32_t>(m));
  for (auto& row : observed) {
    for (auto& flag : row) flag = missing(generator) ? 0 : 1;
  }
  return observed;
}

/// The max-min product of two vectors of equal length: max over l of min(a[l], b[l]).
inline int32_t MaxMin(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  int32_t best = 0;
  for (size_t l = 0; l < a.size(); ++l) best = std::max(best, std::min(a[l], b[l]));
  return best;
}

struct ReferenceCover {
  std::vector<int32_t> values;  // one per factor
  int32_t error;
};

inline int32_t L1Distance(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  int32_t distance = 0;
  for (size_t j = 0; j < a.size(); ++j) distance += std::abs(a[j] - b[j]);
  return distance;
}

// Greedy raises: each pass applies the raise with the smallest error, if strictly better than the
// current error; ties go to the lowest factor, then the lowest value.
inline ReferenceCover ReferenceGreedyCover(const std::vector<int32_t>& data, const IntRows& factorRows, int32_t s,
                                           bool binaryOnly) {
  const size_t k = factorRows.size();
  std::vector<int32_t> values(k, 0);
  std::vector<int32_t> reconstruction(data.size(), 0);
  int32_t error = L1Distance(data, reconstruction);
  for (;;) {
    int32_t bestError = error;
    int32_t bestFactor = -1, bestValue = -1;
    std::vector<int32_t> bestReconstruction;
    for (size_t i = 0; i < k; ++i) {
      for (int32_t v = values[i] + 1; v < s; ++v) {
        if (binaryOnly && v < s - 1) continue;
        std::vector<int32_t> candidate = reconstruction;
        for (size_t j = 0; j < data.size(); ++j) candidate[j] = std::max(candidate[j], std::min(v, factorRows[i][j]));
        const int32_t candidateError = L1Distance(data, candidate);
        if (candidateError < bestError) {
          bestError = candidateError;
          bestFactor = static_cast<int32_t>(i);
          bestValue = v;
          bestReconstruction = candidate;
        }
      }
    }
    if (bestFactor < 0) break;
    values[bestFactor] = bestValue;
    reconstruction = bestReconstruction;
    error = bestError;
  }
  return {values, error};
}

// Indices of the basis rows: firstRow, then each time the unchosen row with the largest summed
// distance to the chosen ones (lowest index on ties).
inline std::vector<int32_t> ReferenceBasisRows(const IntRows& data, int32_t k, int32_t firstRow) {
  std::vector<int32_t> chosen{firstRow};
  while (static_cast<int32_t>(chosen.size()) < k) {
    int32_t best = -1, bestDistance = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(data.size()); ++i) {
      if (std::find(chosen.begin(), chosen.end(), i) != chosen.end()) continue;
      int32_t distance = 0;
      for (int32_t c : chosen) distance += L1Distance(data[i], data[c]);
      if (distance > bestDistance) {
        best = i;
        bestDistance = distance;
      }
    }
    chosen.push_back(best);
  }
  return chosen;
}

inline int32_t MaxMinError(const IntRows& data, const IntRows& usage /* n × k */, const IntRows& basis /* k × m */) {
  int32_t error = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    for (size_t j = 0; j < data[i].size(); ++j) {
      int32_t reconstructed = 0;
      for (size_t l = 0; l < basis.size(); ++l) reconstructed = std::max(reconstructed, std::min(usage[i][l], basis[l][j]));
      error += std::abs(data[i][j] - reconstructed);
    }
  }
  return error;
}

struct ReferenceRun {
  IntRows usage;  // n × k
  IntRows basis;  // k × m
  int32_t error;
  int numIterations;  // including the final, rejected one
};

inline ReferenceRun ReferenceAlternatingOptimization(const IntRows& data, int32_t m, int32_t s, int32_t k, int32_t firstRow,
                                                     bool binaryUsage) {
  const int32_t n = static_cast<int32_t>(data.size());
  ReferenceRun accepted{IntRows(n, std::vector<int32_t>(k, 0)), IntRows(), INT_MAX, 0};
  if (k > 0) {
    for (int32_t r : ReferenceBasisRows(data, k, firstRow)) accepted.basis.push_back(data[r]);
  }
  const IntRows dataTransposed = Transpose(data, m);
  for (;;) {
    ++accepted.numIterations;
    IntRows usage(n, std::vector<int32_t>(k));
    for (int32_t i = 0; i < n; ++i) usage[i] = ReferenceGreedyCover(data[i], accepted.basis, s, binaryUsage).values;
    const IntRows usageTransposed = Transpose(usage, k);
    IntRows basis(k, std::vector<int32_t>(m));
    int32_t error = 0;
    for (int32_t j = 0; j < m; ++j) {
      ReferenceCover column = ReferenceGreedyCover(dataTransposed[j], usageTransposed, s, false);
      for (int32_t l = 0; l < k; ++l) basis[l][j] = column.values[l];
      error += column.error;
    }
    if (!(error < accepted.error)) break;
    accepted.usage = usage;
    accepted.basis = basis;
    accepted.error = error;
  }
  return accepted;
}

#endif
