/**
 * @file PlantedPair.h
 * @brief A random factor pair with 40 % non-zero values, its max-min composition and optional
 *        noise: data with a known best fit, for the search tests and the search-quality benchmark.
 */
#ifndef TESTS_SUPPORT_PLANTED_PAIR_H
#define TESTS_SUPPORT_PLANTED_PAIR_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/MatrixFileText.h"

using PlantedRows = std::vector<std::vector<int32_t>>;

struct PlantedPair {
  PlantedRows usage;  ///< n × k
  PlantedRows basis;  ///< k × m
  PlantedRows data;   ///< n × m: usage ∘ basis, then noise
  int64_t plantedError = 0;  ///< Σ |data − usage ∘ basis|: 0 without noise
};

/// Σ |data − usage ∘ basis| in plain integers (max-min composition), over the cells whose
/// `observed` flag is non-zero (every cell when `observed` is empty).
inline int64_t PlainMaxMinError(const PlantedRows& data, const PlantedRows& usage, const PlantedRows& basis,
                                const PlantedRows& observed = {}) {
  int64_t error = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    for (size_t j = 0; j < data[i].size(); ++j) {
      if (!observed.empty() && observed[i][j] == 0) continue;
      int32_t value = 0;
      for (size_t l = 0; l < basis.size(); ++l) value = std::max(value, std::min(usage[i][l], basis[l][j]));
      error += std::abs(data[i][j] - value);
    }
  }
  return error;
}

/// Every value of U and B is non-zero with probability nonZeroShare, then uniform in 1..s-1; each
/// entry of the composition is replaced with probability noiseShare by a uniformly drawn
/// different value.
inline PlantedPair PlantPair(uint64_t seed, int32_t n, int32_t m, int32_t s, int32_t k, double noiseShare,
                             double nonZeroShare = 0.4) {
  std::mt19937_64 random(seed);
  std::bernoulli_distribution nonZero(nonZeroShare);
  std::uniform_int_distribution<int32_t> positive(1, s - 1);
  std::bernoulli_distribution noisy(noiseShare);
  std::uniform_int_distribution<int32_t> otherValue(1, s - 1);
  PlantedPair pair;
  pair.usage.assign(n, std::vector<int32_t>(k));
  pair.basis.assign(k, std::vector<int32_t>(m));
  for (auto& row : pair.usage) {
    for (int32_t& value : row) value = nonZero(random) ? positive(random) : 0;
  }
  for (auto& row : pair.basis) {
    for (int32_t& value : row) value = nonZero(random) ? positive(random) : 0;
  }
  pair.data.assign(n, std::vector<int32_t>(m, 0));
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      int32_t value = 0;
      for (int32_t l = 0; l < k; ++l) value = std::max(value, std::min(pair.usage[i][l], pair.basis[l][j]));
      // A different value: value + d mod s for d in 1..s-1.
      if (noisy(random)) value = (value + otherValue(random)) % s;
      pair.data[i][j] = value;
    }
  }
  pair.plantedError = PlainMaxMinError(pair.data, pair.usage, pair.basis);
  return pair;
}

/// A random start for a search: each value non-zero with probability nonZeroShare, then uniform in
/// 1..s-1 (s-1 when binary).
inline PlantedRows RandomStart(std::mt19937& generator, int32_t rows, int32_t cols, int32_t s, bool binary,
                               double nonZeroShare) {
  std::uniform_int_distribution<int32_t> value(1, s - 1);
  std::bernoulli_distribution nonZero(nonZeroShare);
  PlantedRows values(rows, std::vector<int32_t>(cols, 0));
  for (auto& row : values) {
    for (auto& entry : row) {
      if (nonZero(generator)) entry = binary ? s - 1 : value(generator);
    }
  }
  return values;
}

#endif
