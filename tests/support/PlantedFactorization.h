/**
 * @file PlantedFactorization.h
 * @brief Data with a known structure for the whole-factorization tests and the engine benchmark:
 *        a random usage matrix U (n × k) and basis B (k × m), composed by max-min, then a share of
 *        the entries replaced by random values.
 */
#ifndef TESTS_SUPPORT_PLANTED_FACTORIZATION_H
#define TESTS_SUPPORT_PLANTED_FACTORIZATION_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

/// n rows of m values in 0..s-1, row-major. Each factor is used by about a third of the rows and
/// covers about a third of the columns, with values drawn from 1..s-1; then each entry is
/// replaced by a random value with probability flipShare.
inline std::vector<int32_t> PlantFactorization(uint64_t seed, int32_t n, int32_t m, int32_t s, int32_t k,
                                               double flipShare) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int32_t> nonZero(1, s - 1);
  std::uniform_int_distribution<int32_t> anyValue(0, s - 1);
  std::bernoulli_distribution used(1.0 / 3.0);
  std::bernoulli_distribution flipped(flipShare);
  std::vector<int32_t> usage(static_cast<size_t>(n) * k), basis(static_cast<size_t>(k) * m);
  for (int32_t& value : usage) value = used(random) ? nonZero(random) : 0;
  for (int32_t& value : basis) value = used(random) ? nonZero(random) : 0;
  std::vector<int32_t> data(static_cast<size_t>(n) * m, 0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t* row = data.data() + static_cast<size_t>(i) * m;
    for (int32_t l = 0; l < k; ++l) {
      int32_t u = usage[static_cast<size_t>(i) * k + l];
      if (u == 0) continue;
      const int32_t* basisRow = basis.data() + static_cast<size_t>(l) * m;
      for (int32_t j = 0; j < m; ++j) row[j] = std::max(row[j], std::min(u, basisRow[j]));
    }
    for (int32_t j = 0; j < m; ++j) {
      if (flipped(random)) row[j] = anyValue(random);
    }
  }
  return data;
}

#endif
