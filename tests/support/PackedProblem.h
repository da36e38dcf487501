/**
 * @file PackedProblem.h
 * @brief Every packed object of one factorization problem, built from plain integer data the way
 *        the front end builds them: the one builder of the tests, benchmarks and fuzz target.
 *
 * Both descriptors (rows of length m, rows of length n), the data matrix and its transpose,
 * zeroed factor matrices (U transposed, k × n, and B, k × m) and the two value-mask matrices from
 * DiscreteMatrix::CreateValueMaskMatrix. SetObservedCells declares cells missing the way the
 * program's read step does: observed-cell masks beside both data matrices, data 0 where missing.
 */
#ifndef TESTS_SUPPORT_PACKED_PROBLEM_H
#define TESTS_SUPPORT_PACKED_PROBLEM_H

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/DiscreteMatrix.h"
#include "storage/DiscreteVectorStorageInfo.h"
#include "tests/support/PackedMatrixTestSupport.h"

struct PackedProblem {
  /// n × m data values row by row (values[i·m + j]), each 0..s-1; k factors.
  PackedProblem(const std::vector<int32_t>& values, int32_t n, int32_t m, int32_t s, int32_t k)
      : n(n),
        m(m),
        k(k),
        infoM(m, s),
        infoN(n, s),
        dataMatrix(std::make_unique<DiscreteMatrix>(n, m, &infoM)),
        dataMatrixTransposed(std::make_unique<DiscreteMatrix>(m, n, &infoN)),
        usageMatrixTransposed(std::make_unique<DiscreteMatrix>(k, n, &infoN)),
        basisMatrix(std::make_unique<DiscreteMatrix>(k, m, &infoM)),
        rowValueMasks(MakeValueMasks(&infoM)),
        columnValueMasks(MakeValueMasks(&infoN)) {
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < m; ++j) {
        const int32_t value = values[static_cast<size_t>(i) * m + j];
        dataMatrix->SetValue(i, j, value, &infoM);
        dataMatrixTransposed->SetValue(j, i, value, &infoN);
      }
    }
  }
  /// The same from n rows of m values.
  PackedProblem(const IntRows& data, int32_t m, int32_t s, int32_t k)
      : PackedProblem(Flatten(data), static_cast<int32_t>(data.size()), m, s, k) {}

  /// Cells with observed[i][j] == 0 become missing: their data is cleared and both data matrices
  /// get observed-cell masks (s-1 where observed, 0 where not; DiscreteMatrix::observedCells).
  void SetObservedCells(const IntRows& observed) {
    const int32_t top = infoM.numDiscreteValues - 1;
    observedCells = std::make_unique<DiscreteMatrix>(n, m, &infoM);
    observedCellsTransposed = std::make_unique<DiscreteMatrix>(m, n, &infoN);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < m; ++j) {
        if (observed[i][j] != 0) {
          observedCells->SetValue(i, j, top, &infoM);
          observedCellsTransposed->SetValue(j, i, top, &infoN);
        } else {
          dataMatrix->SetValue(i, j, 0, &infoM);
          dataMatrixTransposed->SetValue(j, i, 0, &infoN);
        }
      }
    }
    dataMatrix->observedCells = observedCells.get();
    dataMatrixTransposed->observedCells = observedCellsTransposed.get();
  }

  /// U as n rows of k values.
  IntRows Usage() const { return Transpose(ReadMatrix(*usageMatrixTransposed, &infoN), n); }
  /// B as k rows of m values.
  IntRows Basis() const { return ReadMatrix(*basisMatrix, &infoM); }

  int32_t n;  ///< data rows, >= 1
  int32_t m;  ///< data columns, >= 0
  int32_t k;  ///< factors, 0..n
  DiscreteVectorStorageInfo infoM;  ///< layout of vectors of length m (data rows, basis rows)
  DiscreteVectorStorageInfo infoN;  ///< layout of vectors of length n (data columns, usage columns)
  std::unique_ptr<DiscreteMatrix> dataMatrix;             ///< n rows of length m
  std::unique_ptr<DiscreteMatrix> dataMatrixTransposed;   ///< m rows of length n
  std::unique_ptr<DiscreteMatrix> usageMatrixTransposed;  ///< k rows of length n, zero
  std::unique_ptr<DiscreteMatrix> basisMatrix;            ///< k rows of length m, zero
  std::unique_ptr<DiscreteMatrix> rowValueMasks;          ///< s rows of length m
  std::unique_ptr<DiscreteMatrix> columnValueMasks;       ///< s rows of length n
  std::unique_ptr<DiscreteMatrix> observedCells;            ///< n × m mask, null: every cell observed
  std::unique_ptr<DiscreteMatrix> observedCellsTransposed;  ///< m × n mask, null: every cell observed

 private:
  static std::vector<int32_t> Flatten(const IntRows& rows) {
    std::vector<int32_t> values;
    for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
    return values;
  }
};

#endif
