/**
 * @file LevelFactorization.h
 * @brief A factorization in the level engine's result form (usage n × k, transposed basis m × k,
 *        both flat) and the reference model's run brought into that form, for the level tests.
 *
 * The model itself is tests/support/ReferenceFactorization.h, shared with packed-factorizer's
 * engine tests; this file only changes the shape of its answer.
 */
#ifndef TESTS_LEVEL_LEVEL_FACTORIZATION_H
#define TESTS_LEVEL_LEVEL_FACTORIZATION_H

#include <vector>

#include "tests/support/ReferenceFactorization.h"

namespace level_test {

using Rows = IntRows;

struct Factorization {
  std::vector<int> usage;  ///< n × k, row-major
  std::vector<int> basis;  ///< m × k, row-major: the transposed basis
  double objective = 0.0;  ///< total error / (s-1)
  bool operator==(const Factorization&) const = default;
};

/// The reference model's run from the given first basis row, in the level engine's form.
inline Factorization ReferenceRun(const Rows& data, int k, int s, int firstRow) {
  const int m = data.empty() ? 0 : static_cast<int>(data[0].size());
  const ::ReferenceRun run = ReferenceAlternatingOptimization(data, m, s, k, firstRow, false);
  Factorization result;
  for (const auto& row : run.usage) result.usage.insert(result.usage.end(), row.begin(), row.end());
  for (const auto& row : Transpose(run.basis, m)) result.basis.insert(result.basis.end(), row.begin(), row.end());
  result.objective = static_cast<double>(run.error) / (s - 1);
  return result;
}

}  // namespace level_test

#endif
